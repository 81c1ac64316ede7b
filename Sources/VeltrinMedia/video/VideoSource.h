#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "VeltrinCore/video/VideoFacts.h"
#include "VeltrinCore/video/VideoProbe.h"

namespace veltrin {

// An original video as the probe found it: its facts, the streams the copy uses and where its
// picture lies on the file's timeline. Plain value; the file is opened again to be decoded.
struct VideoSource {
    std::filesystem::path url;
    VideoProbe probe;
    VideoFacts::ColourTags tags;     // the picture's colour tags as stored
    int videoStream = -1;            // the first picture stream; -1 when the file has none
    std::optional<int> audioStream;  // the sound the copy carries; none without sound
    double trackStart = 0;           // seconds; 0 when unknown
    double trackEnd = 0;             // trackStart + the picture's duration
    // The first sound track as stored, whichever sound the copy carries: its channel count and
    // bit rate (the bit rate also when the channels cannot be read); zeros without sound.
    std::int64_t firstSoundChannels = 0;
    std::int64_t firstSoundBitsPerSecond = 0;
    // The picture track's display matrix as stored (identity without one) and the frame rate
    // the track states as its pictures bear it out (PictureRate::shown; 0 when it states none):
    // what the preview shows, where the probe keeps only quarter turns and falls back on the
    // shortest sample's rate.
    VideoFacts::Transform display;
    double statedFps = 0;
    bool fragmented = false;  // the movie goes on in fragments (MovieEdits::isFragmented)
    // Where the chosen sound ends on the file's timeline, seconds, as its stream states it (else
    // the file's duration); 0 without sound.
    double soundEnd = 0;

    // Opens and probes the original; `sourceBytes` is its size, copied into the probe. Reads
    // no picture. Throws VeltrinError with the no-picture sentence when the file cannot be
    // opened, has no stream at all, is protected, or its index points past its end (a
    // truncated file). A file with streams but no picture gives a probe with `videoTracks` 0;
    // rotation, colour, alpha, speed and track counts are only recorded, never refused here.
    static VideoSource open(const std::filesystem::path& url, std::int64_t sourceBytes);

  private:
    static VideoSource read(const std::filesystem::path& url, std::int64_t sourceBytes);
};

}  // namespace veltrin
