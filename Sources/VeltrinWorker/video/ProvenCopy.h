#pragma once

#include <filesystem>

#include "VeltrinCore/video/VideoPlan.h"
#include "VeltrinCore/video/VideoRules.h"
#include "VeltrinMedia/video/CopyCheck.h"
#include "VeltrinMedia/video/MovieMux.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VeltrinWorker/video/EncodeContext.h"

// The copy muxed (VideoMux) and checked (CopyCheck) until its sound is heard to play as its
// source's, each way of carrying the sound tried only where the one before it was refused for its
// sound:
// 1. as the rules say: the source's packets copied where they allow it, re-encoded otherwise;
// 2. copied packets refused (whole packets drift where the source's edits cut them): the sound
//    re-encoded, placed by its times;
// 3. sound re-encoded at the rules' rate refused (sound the encoder cannot make at that rate so
//    that a listener hears the same): the source's packets kept as they are where an MP4 copy
//    takes them and they were not tried yet, which costs no encoding and loses nothing;
// 4. that refused or not possible: the sound re-encoded at the higher rate.
// Each attempt writes one line to the log: "copy check: <what it found> (copied)", "(encoded)" or
// "(encoded at 192 kbit/s)", and what is tried next ("; its sound is encoded anew", "; its
// source's sound is kept as it is"). A mux whose sound side fails is made again without sound.
namespace veltrin::ProvenCopy {

struct Made {
    CopyCheck::Verdict verdict;  // the last attempt's
    MovieMux::Carried carried;   // how the last attempt carries the sound
    bool soundDropped = false;   // the copy has no sound, its sound side having failed
};

// Writes `destination` from the encoder's stream `video` and `source`'s sound as above; the
// picture side's failures throw as VideoMux::once does. Gives the last attempt, passed or not.
Made make(const EncodeContext& context, const std::filesystem::path& video,
          const VideoSource& source, const VideoRules& rules, const VideoPlan& plan,
          double videoStart, const std::filesystem::path& destination);

}  // namespace veltrin::ProvenCopy
