#pragma once

#include <filesystem>
#include <optional>

#include "VeltrinCore/sound/AudioChoice.h"
#include "VeltrinCore/sound/SamplePlacement.h"
#include "VeltrinMedia/sound/SoundPackets.h"
#include "VeltrinMedia/video/FFmpegOwned.h"

struct SwrContext;
struct AVAudioFifo;

namespace veltrin {

// A source's sound encoded anew to AAC (FFmpeg's own encoder) as `choice` says: decoded as
// FFmpeg plays it (packets that only prime the decoder and skipped samples left out), each
// decoded piece placed at its time on the copy's timeline (the source's less `videoStart`,
// for `seconds` at the most) by SamplePlacement, so gaps become silence and overlaps are cut;
// more channels than `choice` has are mixed as a listener of the source hears them (SoundMix), at
// `gain` (CopyGain), and held under the encoder's clip avoidance where `choice` says. Every
// failure throws std::runtime_error with FFmpeg's text. One thread.
class EncodedSound {
  public:
    EncodedSound(const std::filesystem::path& path, int stream, const AudioChoice& choice,
                 double videoStart, double seconds, double gain);
    ~EncodedSound();
    EncodedSound(const EncodedSound&) = delete;
    EncodedSound& operator=(const EncodedSound&) = delete;

    const AVCodecContext* encoder() const { return encoder_.get(); }
    // The gain the sound is mixed at.
    double gain() const { return gain_; }
    // The next packet, timed in the encoder's time base; false once the sound has ended.
    bool next(AVPacket* packet);
    // Where the first sample lies on the copy's timeline, in seconds; none before any.
    std::optional<double> start() const;
    // The samples handed to the encoder so far, each a frame of all channels.
    std::int64_t samples() const { return samples_; }

  private:
    void openCodecs(const AudioChoice& choice);
    // Gives the encoder its next frame, or its end; `scratch` is a packet to read into.
    void feedEncoder(AVPacket* scratch);
    // The next packet that may play under the picture, true; false at the end of them.
    bool readSource(AVPacket* packet);
    void decode(const AVPacket* packet);
    void place(const AVFrame* frame);
    void openResampler(const AVFrame* first);
    void addSilence(std::int64_t samples);
    // Converts `samples` samples of `frame` from `skip` on into the queue of samples to encode;
    // a null frame drains the converter.
    void convert(const AVFrame* frame, std::int64_t skip, std::int64_t samples);
    void encode(int samples);

    SoundPackets packets_;
    std::int64_t from_;  // the copy's start in the stream's time base
    double seconds_;
    double gain_;
    bool peaksHeld_;
    bool ended_ = false;
    std::int64_t samples_ = 0;  // samples handed to the encoder
    std::optional<SamplePlacement> placement_;
    int rate_ = 0;  // the decoded rate, from the first decoded piece
    FFmpegOwned<AVCodecContext> decoder_;
    FFmpegOwned<AVCodecContext> encoder_;
    FFmpegOwned<AVFrame> frame_;
    FFmpegOwned<AVFrame> silence_;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
};

}  // namespace veltrin
