#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "VeltrinCore/sound/AudioChoice.h"
#include "VeltrinMedia/video/VideoSource.h"

namespace veltrin {

// A mux attempt that failed on one side. `writer`, `videoReader` and `audioReader` describe
// what each part reported ("-" for nothing); `writerErrno` is the writer's errno value, 0 when
// it reported none, so that a full disk can be told apart.
class MuxFailure : public std::runtime_error {
  public:
    enum class Side { video, audio };
    MuxFailure(Side side, std::string writer, std::string videoReader, std::string audioReader,
               int writerErrno);

    Side side;
    std::string writer;
    std::string videoReader;
    std::string audioReader;
    int writerErrno;
};

// Puts the encoder's H.264 stream and the source's sound into one MP4 with fast start (the
// "moov" box ahead of the media data). Every picture packet is stamped anew on the plan's
// constant-rate grid, so the copy's frame rate is exactly the plan's. The sound plays what the
// source's plays from `videoStart` on, at the same moments (MuxSound): what its edit lists cut
// is left out, its gaps and a late start are kept; it is copied when `audio` says so and whole
// packets can carry it, and re-encoded to AAC (FFmpeg's own encoder) otherwise; and it plays
// to its end, past the last picture too, which the copy holds (a phone or screen recording
// stopped late keeps its last words). One thread; reads nothing but plain files.
struct MovieMux {
    std::filesystem::path video;  // the encoder's Matroska stream
    std::int64_t fpsNumerator;
    std::int64_t fpsDenominator;
    const VideoSource& source;
    double videoStart;                 // seconds on the original's timeline
    std::optional<AudioChoice> audio;  // none: a copy without sound
    // Asked after each picture packet written with their count; true fails the picture side
    // (how tests fail a mux on purpose).
    std::function<bool(std::int64_t)> failVideoAfter;
    // Seconds by which copied sound packets, and sound encoded anew, are written late (how tests
    // make a copy whose sound is out of step); 0 moves none.
    double copiedSoundLate = 0;
    double encodedSoundLate = 0;

    // How the copy carries the sound.
    enum class Sound { none, copied, encoded };
    // That, and the gain its sound was mixed at (MuxSound::gain; 1 without sound), which the
    // copy check hears the source's at.
    struct Carried {
        Sound sound = Sound::none;
        double gain = 1;
    };

    // Writes the copy to `destination` (replaced when it exists) and says how it carries the
    // sound. Throws VeltrinError with the encode-failed sentence when the stream holds no
    // picture and MuxFailure when a side fails (the sound side also when no sound plays from
    // the first picture on); whatever remains at the destination then is the caller's to
    // delete.
    Carried write(const std::filesystem::path& destination) const;

    // The stored sample rate of the source's sound; 0 without sound or when unknown.
    static std::int64_t sampleRate(const VideoSource& source);
};

}  // namespace veltrin
