#pragma once

#include <filesystem>
#include <optional>

#include "VeltrinCore/sound/PlayedSound.h"
#include "VeltrinMedia/video/FFmpegOwned.h"
#include "VeltrinMedia/video/MovieInput.h"

namespace veltrin {

// The packets of one sound stream of a movie in the order FFmpeg's demuxer gives them, each
// with what a player that reads the movie as FFmpeg does plays of it (PlayedSound). A
// fragmented movie is read in order, and its packets lose the discard flag the demuxer gives
// those it finds mistimed, so that a decoder plays them too. Every packet has a time and a
// length (a frame's when the demuxer gives none). One thread.
class SoundPackets {
  public:
    // Opens the file's stream `stream`, which must be a sound stream. Throws VeltrinError with
    // the no-picture sentence when the file cannot be opened (as MovieInput does).
    SoundPackets(const std::filesystem::path& path, int stream);

    AVStream* stream() const { return stream_; }
    bool fragmented() const { return fragmented_; }

    // The stream's next packet into `packet`, true, with what plays of it in `played`; false
    // at the end of the file. A read error, or a time or length no sound table can hold
    // (beyond 2^60 ticks), throws VeltrinError with the no-picture sentence.
    bool next(AVPacket* packet, std::optional<PlayedSound::Interval>& played);

  private:
    PlayedSound::Packet facts(AVPacket* packet);

    MovieInput input_;
    AVStream* stream_;
    bool fragmented_;
    PlayedSound played_;
    std::int64_t frameTicks_;
    std::int64_t end_ = 0;  // where the last packet read ends
};

}  // namespace veltrin
