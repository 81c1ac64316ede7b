#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where the samples a demuxer sends of one track stop following one another in the track.
// FFmpeg's demuxer plays an edit list by sending each edit's samples in turn, from the key
// sample before the edit's start on to past its end; where one edit's samples give way to the
// next's, what a decoder is fed jumps within the track, and a decoder fed on across the jump
// decodes the second edit's pictures against the first's (HEVC's picture order counts and
// open groups of pictures among them): it misorders, refuses or loses pictures that are whole
// in the file. Knowing where each sample of the track starts in the file, this tells such a
// jump from a stream that goes on, exactly. Pure; nothing here throws; not thread-safe.
namespace veltrin {

class SampleRuns {
  public:
    // The most samples a track's runs are followed over, 8 bytes each: more than a day at 60
    // frames a second, and fewer than the entries FFmpeg's own index of such a track would hold.
    static constexpr std::uint64_t mostSamples = std::uint64_t{1} << 23;

    // `starts`: where each of the track's samples starts in the file, in the track's order.
    explicit SampleRuns(std::vector<std::uint64_t> starts);

    // A sample was sent, starting at `start` in the file (negative when unknown), a key sample
    // or not. True when it starts a run of its own: a key sample that is not the one following
    // the sample sent before it, which a decoder has to begin afresh on. A sample at a place
    // the track has none of starts nothing, and the next one follows nothing.
    bool startsRun(std::int64_t start, bool key);

    // Forgets the sample sent last, as after a seek.
    void forget() { last_.reset(); }

    // The sample starting at `start` in the file (negative when unknown); nothing when the
    // track has none there.
    std::optional<std::size_t> sampleAt(std::int64_t start) const;

  private:
    std::vector<std::uint64_t> starts_;
    std::vector<std::size_t> byPlace_;  // the samples in file order, when that is not theirs
    std::optional<std::size_t> last_;
};

}  // namespace veltrin
