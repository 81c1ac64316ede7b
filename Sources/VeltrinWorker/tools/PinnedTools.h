#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrin {

class Compressor;

// The judges are trusted only as the exact builds whose code digests the core library pins.
// Each lookup tries the program beside the worker first and then the path its environment
// variable names: the variable is a second place to look, never an override. Nothing is
// cached; every call looks again.

// ssimulacra2, or VELTRIN_SSIMULACRA2, whose digest is the ssimulacra2 pin; nothing otherwise.
std::optional<std::filesystem::path> pinnedSSIMULACRA2(const Compressor& job);
// butteraugli_main, or VELTRIN_BUTTERAUGLI, whose digest is the judge pin; nothing otherwise.
std::optional<std::filesystem::path> pinnedJudge(const Compressor& job);
// An executable cjpegli, or VELTRIN_CJPEGLI; not pinned, so neither read nor hashed.
std::optional<std::filesystem::path> jpegliEncoder(const Compressor& job);

namespace PinnedTools {

// How a tool's code digest is computed from the bytes of its file.
using Digest = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;

// A regular file the current user may execute.
bool isExecutable(const std::filesystem::path& path);
// The digest of the whole file, read through a private mapping so a large program is never
// copied onto the heap; nothing when it cannot be read or has no digest.
std::optional<std::string> digestOf(const std::filesystem::path& path, const Digest& digest);

// The places to look, in order: `name` in `workerFolder`, then `environmentValue` as a path
// when the variable is set.
std::vector<std::filesystem::path> places(const std::filesystem::path& workerFolder,
                                          std::string_view name,
                                          const std::optional<std::string>& environmentValue);

// The first place holding an executable file whose code digest is `pin`. Files that are not
// executable are skipped unread; unreadable files and files without a digest are skipped.
std::optional<std::filesystem::path> firstPinned(const std::vector<std::filesystem::path>& places,
                                                 std::string_view pin);

// The first place holding an executable file.
std::optional<std::filesystem::path> firstExecutable(
    const std::vector<std::filesystem::path>& places);

}  // namespace PinnedTools

}  // namespace veltrin
