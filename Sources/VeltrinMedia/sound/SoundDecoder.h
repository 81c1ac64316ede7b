#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "VeltrinMedia/video/FFmpegOwned.h"
#include "VeltrinMedia/video/MovieInput.h"

struct SwrContext;

namespace veltrin {

// The PCM a sound output takes: interleaved samples at `rate` per second over `channels`.
struct SoundFormat {
    enum class Sample { uint8, int16, int32, float32 };
    int rate = 48000;
    int channels = 2;
    Sample sample = Sample::int16;

    int bytesPerFrame() const;
    // The byte silence is made of: unsigned 8-bit samples rest at 128, the others at 0.
    std::uint8_t silentByte() const;
};

// Decodes a video file's first sound and converts it to `format` (channels mixed or spread by
// FFmpeg's resampler). One thread at a time. Failures throw VeltrinError with the no-picture
// sentence; the player that uses it treats any of them as silence. A sound of fewer than 1000
// samples a second, which no recording has, is such a failure.
class SoundDecoder {
  public:
    // Opens the file's first sound; throws when it has none or it cannot be decoded.
    SoundDecoder(const std::filesystem::path& url, const SoundFormat& format);
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    const SoundFormat& format() const { return format_; }
    // The next samples go on from `seconds` of the file's media time.
    void seek(double seconds);
    // The next piece of converted sound, whole frames, each at its media time: silence stands
    // where the file plays none (before a late start, over an empty edit). Empty after the end.
    std::vector<std::uint8_t> next();

  private:
    bool receive();
    std::optional<double> frameStart() const;
    bool giveSilenceBefore(std::vector<std::uint8_t>& into);
    void convert(std::vector<std::uint8_t>& into);

    SoundFormat format_;
    MovieInput input_;
    int stream_ = -1;
    FFmpegOwned<AVCodecContext> codec_;
    FFmpegOwned<AVPacket> packet_;
    FFmpegOwned<AVFrame> frame_;
    SwrContext* resampler_ = nullptr;
    double next_ = 0;    // the media time of the next sample given
    bool held_ = false;  // `frame_` is decoded but not yet given
    bool flushed_ = false;
};

}  // namespace veltrin
