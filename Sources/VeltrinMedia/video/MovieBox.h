#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace veltrin::MovieBox {

// The whole top-level "moov" box of a QuickTime or MP4 file, header included, read by walking
// the top-level box headers; empty when the file has none, cannot be read, or the box is larger
// than 256 MiB (no real movie index is).
std::vector<std::uint8_t> read(const std::filesystem::path& path);

}  // namespace veltrin::MovieBox
