#pragma once

#include <filesystem>
#include <functional>

#include "VeltrinCore/base/ByteSource.h"
#include "VeltrinMedia/video/FFmpegOwned.h"

namespace veltrin {

// Opens `path` with FFmpeg's demuxer `format` and reads its headers, allowing no protocol but
// plain files and, when `formats` is given, only those demuxers (a comma-separated list), so a
// file's contents cannot make FFmpeg read other files or the network. Nothing when FFmpeg
// cannot open it or it is not a regular file: a FIFO, a device or a folder is refused at once,
// without reading from it; so is a file that `admits`, when given, turns away on its bytes
// before FFmpeg reads any (the very file FFmpeg then opens).
FFmpegOwned<AVFormatContext> openPlainFile(
    const std::filesystem::path& path, const char* format, const char* formats = nullptr,
    const std::function<bool(const ByteSource&)>& admits = {});

}  // namespace veltrin
