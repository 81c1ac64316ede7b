#pragma once

namespace veltrin::FFmpegStatus {

// Throws std::runtime_error naming `what` and FFmpeg's own words for `status` when `status` is
// one of FFmpeg's errors (negative); does nothing otherwise.
void check(const char* what, int status);

}  // namespace veltrin::FFmpegStatus
