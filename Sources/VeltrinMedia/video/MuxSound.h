#pragma once

#include <memory>
#include <string>

#include "VeltrinCore/video/AudioChoice.h"
#include "VeltrinMedia/video/FFmpegOwned.h"
#include "VeltrinMedia/video/MovieInput.h"
#include "VeltrinMedia/video/VideoSource.h"

struct SwrContext;
struct AVAudioFifo;

namespace veltrin {

// The sound side of a mux: the source's chosen sound track from `videoStart` on for
// `pictureSeconds` (the copy's picture; sound beyond it is left out), moved back to start at
// 0, as packets ready for an MP4 stream — the
// source's own AAC packets, or AAC encoded anew. Every failure throws std::runtime_error with
// FFmpeg's text; the caller may then make the copy without sound. One thread.
class MuxSound {
  public:
    MuxSound(const VideoSource& source, const AudioChoice& choice, double videoStart,
             double pictureSeconds);
    ~MuxSound();
    MuxSound(const MuxSound&) = delete;
    MuxSound& operator=(const MuxSound&) = delete;

    // Adds the output stream to `output` (before its header is written).
    void addStream(AVFormatContext* output);
    AVStream* stream() const { return stream_; }
    // The time base of the packets `next` gives.
    AVRational timeBase() const;
    // The next packet, true; false once the sound has ended.
    bool next(AVPacket* packet);

  private:
    bool nextCopied(AVPacket* packet);
    // Gives a copied packet its length when the source left it unset, and starts it where the
    // packet before it ends when the source times it earlier (or not at all): a fragmented
    // source times each fragment on its own, and the rounded times of a writer that cuts one
    // fragment per picture can make fragments overlap, which no MP4 track may hold.
    void keepInOrder(AVPacket* packet);
    // One AAC frame's length in the source stream's time base; at least 1.
    std::int64_t frameTicks() const;
    bool nextEncoded(AVPacket* packet);
    bool readSource(AVPacket* packet);
    void openCodecs();
    // Gives the encoder its next frame, or its end; `scratch` is a packet to read into.
    void feedEncoder(AVPacket* scratch);
    void decode(const AVPacket* packet);
    void openResampler(const AVFrame* first);
    // Converts a decoded frame into the queue of samples to encode; none drains the converter.
    void convert(const AVFrame* frame);
    void encode(int samples);

    AudioChoice choice_;
    MovieInput input_;
    AVStream* inputStream_;
    std::int64_t start_ = 0;  // in the source stream's time base
    std::int64_t end_ = 0;
    bool ended_ = false;
    bool flushed_ = false;
    std::int64_t samples_ = 0;
    std::int64_t copiedEnd_ = AV_NOPTS_VALUE;  // where the last copied packet ends
    AVStream* stream_ = nullptr;
    FFmpegOwned<AVCodecContext> decoder_;
    FFmpegOwned<AVCodecContext> encoder_;
    FFmpegOwned<AVFrame> frame_;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
};

}  // namespace veltrin
