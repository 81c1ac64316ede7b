#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace veltrin {

// Width × height of a file's first image, read from its header by the image's own codec
// library, never decoding pixels. Reads the file's first MiB and, only when the header lies
// further in (an ISO media file whose metadata follows its image data), the whole file up to
// the largest accepted source. Nothing for a file that is no readable image, is larger than
// that, or cannot be read. Safe from any thread.
std::optional<std::int64_t> imagePixels(const std::filesystem::path& path);

}  // namespace veltrin
