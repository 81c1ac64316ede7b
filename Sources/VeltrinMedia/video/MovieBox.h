#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace veltrin::MovieBox {

// The whole top-level "moov" box of a QuickTime or MP4 file, header included, read by walking
// the top-level box headers; empty when the file has none, cannot be read, or the box is larger
// than 256 MiB (no real movie index is).
std::vector<std::uint8_t> read(const std::filesystem::path& path);

// The "moov" box as `read` gives it, and where in the file it starts.
struct Found {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};
Found find(const std::filesystem::path& path);

// The top-level segment index boxes ("sidx", header included) that come before the first
// movie fragment, which FFmpeg's demuxer reads as it opens the file, in order; none when the
// file cannot be read. Stops at one larger than any segment index can be.
std::vector<std::vector<std::uint8_t>> segmentIndexes(const std::filesystem::path& path);

// The length in seconds that the track `trackID` of a movie plays, where FFmpeg states
// `statedSeconds`: the length its segment indexes mean when one runs backwards, each picture
// lasting 1 ÷ `fps` (SegmentIndex::meantSeconds); else, unless the movie goes on in fragments,
// the length its edits play (MovieEdits::editedSeconds: FFmpeg states the media's length where
// edits play parts of it again, and the edits' own where some play media past the track's end,
// though it shows no picture there); else the stated one. `moov` is the movie's "moov" box as
// `read` gives it.
double playedSeconds(const std::filesystem::path& path, std::span<const std::uint8_t> moov,
                     std::uint32_t trackID, double statedSeconds, double fps);

// Writes `bytes` over the file's own at `offset`, in place; false when it cannot.
bool overwrite(const std::filesystem::path& path, std::uint64_t offset,
               const std::vector<std::uint8_t>& bytes);

}  // namespace veltrin::MovieBox
