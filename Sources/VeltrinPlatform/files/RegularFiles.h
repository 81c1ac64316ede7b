#pragma once

#include <filesystem>
#include <vector>

namespace veltrin {

// The paths among `files` that name a regular file now (through a link too), in their order.
// Every way files come into the application keeps only these: a folder, a pipe, a socket or a
// device is dropped before anything opens it.
std::vector<std::filesystem::path> regularFiles(const std::vector<std::filesystem::path>& files);

}  // namespace veltrin
