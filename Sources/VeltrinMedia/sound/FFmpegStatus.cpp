/*
 * Formats FFmpeg's error text into a local buffer, which the exception's string copies before the
 * buffer goes out of scope.
 */
#include "VeltrinMedia/sound/FFmpegStatus.h"

extern "C" {
#include <libavutil/error.h>
}

#include <stdexcept>
#include <string>

namespace veltrin::FFmpegStatus {

void check(const char* what, int status) {
    if (status < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(status, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
}

}  // namespace veltrin::FFmpegStatus
