#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace veltrin {

inline constexpr std::uint64_t updateArchiveContentLimit = 2'000'000'000;

// Extracts an update archive (tar, plain or compressed with gzip, xz or zstd) into
// `destination`, a folder that must not exist yet and is created here. Only folders, regular
// files and symbolic links that stay inside the folder are accepted; an absolute name, a ".."
// component, a link pointing out (also through other links of the archive) or to nothing, any
// other kind of entry, a write through a link or more than `updateArchiveContentLimit` bytes
// refuses the archive with a VeltrinError. On any failure nothing of the destination remains.
// `progress` receives the share of the archive read.
void extractUpdateArchive(const std::filesystem::path& archive,
                          const std::filesystem::path& destination,
                          const std::function<void(double)>& progress);

}  // namespace veltrin
