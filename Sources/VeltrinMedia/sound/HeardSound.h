#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "VeltrinMedia/sound/SoundPackets.h"
#include "VeltrinMedia/video/FFmpegOwned.h"

struct SwrContext;

namespace veltrin {

// One sound stream of a movie as FFmpeg plays it, to be compared with another: read in the
// demuxer's order (what its edit lists leave out is left out), decoded (what the demuxer marks
// to be discarded and the samples it says to skip are dropped by the decoder), and each decoded
// piece placed at its time by FFmpeg's resampler, as its player keeps sound in step: a gap
// becomes silence, an overlap is dropped. A fragmented movie is read as SoundPackets reads it:
// the packets its demuxer marks mistimed (a writer's rounded fragment times, not an edit) play
// too, each right after the one before it when timed earlier, as players that know no such
// mark play them. Heard as the two channels of stereo at `rate` samples a second, each on its
// own, so that sound carried only by the channels' difference is heard too: more channels are
// mixed to stereo as a listener
// of the source on two speakers hears them (SoundMix), at `gain` (the one a copy's mix was made
// at: MixGain), one plays in both. Sample 0 plays at `origin` seconds of the stream's timeline.
// Read forward; one thread.
class HeardSound {
  public:
    // Enough to hold what a listener hears of a copy's sound up to 16 kHz, about all that AAC
    // keeps at the bit rates copies are made at.
    static constexpr int rate = 32000;
    static constexpr int channels = 2;

    // Opens stream `stream` of the movie at `path`, which must be a sound stream. Throws
    // VeltrinError with the no-picture sentence when the movie cannot be opened or read, and
    // std::runtime_error with FFmpeg's text when the sound cannot be decoded at all.
    HeardSound(const std::filesystem::path& path, int stream, double origin, double gain);
    ~HeardSound();
    HeardSound(const HeardSound&) = delete;
    HeardSound& operator=(const HeardSound&) = delete;

    // Decodes until the samples before `to` are placed or the sound has ended.
    void reach(std::int64_t to);
    // Samples [from, to) of each channel, decoded as far as needed: silence before the sound,
    // after its end and where it plays none. `from` is never before what `release` let go.
    std::array<std::vector<float>, channels> take(std::int64_t from, std::int64_t to);
    // Lets the samples before `before` go.
    void release(std::int64_t before);

    // The ID of the sound's track in the movie.
    std::uint32_t trackID() const { return static_cast<std::uint32_t>(packets_.stream()->id); }

    // Whether the sound has been read to its end, and the samples placed so far.
    bool ended() const { return ended_; }
    std::int64_t placed() const {
        return base_ + static_cast<std::int64_t>(samples_.size()) / channels;
    }

    // The samples at which a decoded piece started away from where the one before it ended
    // (by more than a millisecond: an edit's cut, a gap, a start after silence), found since the
    // last call.
    std::vector<std::int64_t> takeJoins();

  private:
    // Reads and decodes until more samples are placed or the sound ends.
    void readMore();
    // Decodes the next piece into `piece_`; false at the end of the sound.
    bool receive();
    // Places the held piece, or a second of the silence before it; true once it is placed.
    bool placeHeld();
    std::optional<double> startOf(const AVFrame* piece) const;
    void noteJoin(double start);
    void openResampler(const AVFrame* piece);
    // Places `piece` (nothing: the end) at `start`, or after what came before.
    void convert(const AVFrame* piece, std::optional<double> start);
    // Places a second of silence at `at`.
    void fillSilence(double at);

    SoundPackets packets_;
    double origin_;
    double gain_;
    FFmpegOwned<AVCodecContext> decoder_;
    FFmpegOwned<AVPacket> packet_;
    FFmpegOwned<AVFrame> piece_;
    FFmpegOwned<AVFrame> silence_;  // a second of silence in the resampler's input format
    SwrContext* resampler_ = nullptr;
    std::optional<double> expected_;  // where the last piece ended, seconds
    bool held_ = false;               // `piece_` is decoded and not yet placed
    bool flushed_ = false;            // the decoder was told the sound ended
    bool ended_ = false;
    std::int64_t base_ = 0;       // the sample `samples_` starts with
    std::vector<float> samples_;  // the channels interleaved
    std::vector<std::int64_t> joins_;
};

}  // namespace veltrin
