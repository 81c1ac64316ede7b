#pragma once

#include <filesystem>

#include "VeltrinMedia/video/FFmpegOwned.h"

namespace veltrin {

// An MP4, MOV or M4V original opened with FFmpeg's QuickTime demuxer, and nothing else: a file
// whose name says video but whose bytes are a playlist or another container is not opened, and
// no protocol but plain files is allowed, so the file's contents cannot make FFmpeg read other
// files or the network; and a file whose sample tables claim more than its bytes can hold is
// not opened, so a few bytes cannot make FFmpeg build an index of gigabytes. Owns the demuxer;
// one thread at a time.
class MovieInput {
  public:
    // How far opening reads: the stream information (which may decode a few packets), or the
    // container's headers alone.
    enum class Reading { streamInformation, headers };

    // Opens the file and reads as far as `reading` says. Throws VeltrinError with the
    // no-picture sentence when FFmpeg cannot or the sample tables claim too much.
    explicit MovieInput(const std::filesystem::path& path,
                        Reading reading = Reading::streamInformation);

    AVFormatContext* context() const { return context_.get(); }
    AVStream* stream(int index) const { return context_->streams[index]; }

    // The next packet, true; false at the end of the file. Any other read error throws
    // VeltrinError with the no-picture sentence: a damaged file is not read as a short one.
    bool read(AVPacket* packet);

  private:
    FFmpegOwned<AVFormatContext> context_;
};

}  // namespace veltrin
