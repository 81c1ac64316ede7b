#pragma once

#include <memory>
#include <optional>

#include "VeltrinCore/sound/AudioChoice.h"
#include "VeltrinMedia/sound/CopiedSound.h"
#include "VeltrinMedia/sound/EncodedSound.h"
#include "VeltrinMedia/video/VideoSource.h"

namespace veltrin {

// The sound side of a mux: what the source's chosen sound track plays from `videoStart` for
// `seconds` at the most (past the copy's last picture too, which the copy holds), on the copy's
// timeline (the source's less `videoStart`, which may be negative), as packets ready for an MP4
// stream. The source's own
// packets are copied when `choice` allows and whole packets can carry what plays there
// (CopiedSound); otherwise, and whenever the edits cut the sound between packets or leave
// gaps in it, it is encoded to AAC anew (EncodedSound). Every failure throws
// std::runtime_error with FFmpeg's text; the caller may then make the copy without sound.
// One thread.
class MuxSound {
  public:
    MuxSound(const VideoSource& source, AudioChoice choice, double videoStart, double seconds);

    // Whether the source's packets are copied (or the sound encoded anew).
    bool copied() const { return copied_ != nullptr; }
    // The gain the sound encoded anew is mixed at (CopyGain); 1 for copied packets.
    double gain() const { return encoded_ ? encoded_->gain() : 1; }

    // Adds the output stream to `output` (before its header is written).
    void addStream(AVFormatContext* output);
    AVStream* stream() const { return stream_; }
    // The time base of the packets `next` gives.
    AVRational timeBase() const;
    // The next packet, true; false once the sound has ended.
    bool next(AVPacket* packet);

    // A sound that starts after the picture, once all its packets are out: where its first
    // sample plays on the copy's timeline and how far into the first packet written that is
    // (the packets ahead of it only prime the decoder), in seconds. The copy's edit list must
    // say so, which FFmpeg's muxer does not. Nothing for a sound that starts with the picture.
    struct LateStart {
        double seconds;
        double skip;
    };
    std::optional<LateStart> lateStart() const;

  private:
    std::unique_ptr<CopiedSound> copied_;
    std::unique_ptr<EncodedSound> encoded_;
    AVStream* stream_ = nullptr;
    std::optional<std::int64_t> firstPacket_;  // the first packet's time in `timeBase`
};

}  // namespace veltrin
