#pragma once

#include <cstdint>
#include <deque>

// The pictures sent to a decoder that the edits play, each until it comes out, so that each
// picture that comes out is known to play or not, and a decoding error is judged by what it cost.
// FFmpeg decodes the pictures before an edit's first only to reach it and hands none of them out,
// and with several threads it reports an error packets after the picture that failed: an error
// costs a picture only when one that plays, already sent when the error came, never comes out. Not
// thread-safe; one per decoder.
namespace veltrin {

class PlayedPictures {
  public:
    // Pictures a decoder may take in before it hands out one it holds: the sixteen it may hold
    // to put pictures in order, its threads, and as many again to spare.
    static constexpr std::int64_t patience = 64;

    // A picture went into the decoder as the packet numbered `packet`; `plays` is false for one
    // decoded only to reach an edit.
    void sent(std::int64_t packet, bool plays);
    // The decoder reported an error.
    void failed();
    // A picture came out of the packet numbered `packet`: whether it plays (the first picture
    // of a played packet still awaited).
    bool cameOut(std::int64_t packet);
    // Forgets every picture sent, as a decoder does when it is flushed.
    void clear() { waiting_.clear(); }

    // True once a picture that plays, sent before an error, can no longer come out: `patience`
    // pictures went in after it, or the decoder handed out its last one (`drained`). One that
    // never comes out without an error is a picture the decoder passed over, as it may, and is
    // forgotten after `patience` more.
    bool lost(bool drained) const;

  private:
    struct Waiting {
        std::int64_t packet;
        std::int64_t sentAs;  // the count of pictures sent when it went in
        bool beforeError;
    };

    std::deque<Waiting> waiting_;
    std::int64_t sent_ = 0;
};

}  // namespace veltrin
