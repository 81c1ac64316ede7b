#pragma once

#include <filesystem>

namespace veltrin::PNGContainer {

// True only for a file that starts with the PNG signature and whose chunks do not reach a
// complete end chunk inside the file. Anything that is not a PNG, or cannot be opened or read
// at its start, is not incomplete: this reports truncation, never other damage. Bytes after
// the end chunk are allowed and CRCs are not checked.
bool isIncomplete(const std::filesystem::path& path);

}  // namespace veltrin::PNGContainer
