#pragma once

#include <cstdint>
#include <filesystem>

#include "VeltrinMedia/video/FFmpegOwned.h"

namespace veltrin {

// An MP4, MOV or M4V original opened with FFmpeg's QuickTime demuxer, and nothing else: a file
// whose name says video but whose bytes are a playlist or another container is not opened, and
// no protocol but plain files is allowed, so the file's contents cannot make FFmpeg read other
// files or the network; a file whose sample tables claim more than its bytes can hold, or edits
// that would take FFmpeg minutes to follow, is not opened; and whatever else a file's boxes make
// FFmpeg build as it opens it, it opens here only once its trial has opened it within
// `ceilingOf` it in a process of its own (MovieTrial): past the ceiling the opening fails as a
// damaged file's does, so a few bytes cannot cost gigabytes, and no limit is laid on this
// process meanwhile. Owns the demuxer; one thread at a time.
class MovieInput {
  public:
    // The most memory opening one movie may take in its trial, or in a helper held whole to it,
    // beside its indexes: its headers and stream information, and a decoder of each of its
    // streams. Real movies open in far less (bench/video/movie-opening, the sizing helper's peak
    // less its own 31 MB): an hour of 4K at 60 frames a second in 11 MB, an hour of PCM sound cut
    // into 8 edits in 10 MB, and ten hours at 60 frames a second with B-frames and two AAC
    // tracks, whose 5.5 million samples FFmpeg indexes, in 234 MB. With a helper's own 30 to 50
    // MB, a process that opens a hostile movie whose tables claim little peaks under 400 MB.
    static constexpr std::uint64_t memoryCeiling = 320ull << 20;
    // What FFmpeg's demuxer may hold for each entry of a track's index as it opens a movie: the
    // entry (24 bytes), its sample's size (4) and composition offset (8), and the entry and
    // offset twice over while it follows the track's edit list.
    static constexpr std::uint64_t indexEntryBytes = 64;

    // The ceiling of opening the movie at `path`: memoryCeiling, and indexEntryBytes for each
    // entry of the indexes its sample tables make FFmpeg build (SampleTables::indexEntries), at
    // most the worker's memory limit. So three hours at 60 frames a second with sixteen sound
    // tracks (8.7 million samples) open as FFmpeg opens them, and a hostile file costs no more
    // than its tables claim, each entry a byte of the file at least, and the worker may hold.
    // memoryCeiling for a file that is not a regular file or cannot be opened. Reads the file's
    // box headers and tables, never FFmpeg.
    static std::uint64_t ceilingOf(const std::filesystem::path& path);

    // How far opening reads: the stream information (which may decode a few key pictures, and
    // is bounded as StreamInformation says), or the container's headers alone.
    enum class Reading { streamInformation, headers };

    // Opens the file and reads as far as `reading` says. Throws VeltrinError with the
    // no-picture sentence when FFmpeg cannot or the sample tables claim too much, with the
    // sentence for edits that decode far more than they play when the tables would fit but for
    // those (SampleTables::judged) or when reading its stream information passes its bound, with
    // the too-long sentence for edits that play its samples over and over, and with the sentence
    // of the file's trial when that failed (MovieTrial::admit).
    explicit MovieInput(const std::filesystem::path& path,
                        Reading reading = Reading::streamInformation);

    AVFormatContext* context() const { return context_.get(); }
    AVStream* stream(int index) const { return context_->streams[index]; }

    // The next packet, true; false at the end of the file. Any other read error throws
    // VeltrinError with the no-picture sentence: a damaged file is not read as a short one.
    bool read(AVPacket* packet);

    // A decoder of `stream`, one of a movie's, with the stream's parameters and time base, not
    // opened yet; nullptr when FFmpeg has none for it or cannot make one.
    static FFmpegOwned<AVCodecContext> decoderFor(const AVStream* stream);
    // avcodec_open2 of `codec`, made for one of a movie's streams, as `decoder`; gives FFmpeg's
    // status. A decoder sets up its threads and tables from the stream's parameters, and the
    // movie's trial opened one of the stream at the same cost or more.
    static int openDecoder(AVCodecContext* codec, const AVCodec* decoder);

  private:
    FFmpegOwned<AVFormatContext> context_;
};

}  // namespace veltrin
