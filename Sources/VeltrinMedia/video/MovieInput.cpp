#include "VeltrinMedia/video/MovieInput.h"

#include <new>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/SampleTables.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/PlainFileInput.h"
#include "VeltrinPlatform/system/MemoryCeiling.h"

namespace veltrin {

namespace {

[[noreturn]] void unreadable() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

// The demuxer holding the file's headers, and as far as `reading` says; nothing when FFmpeg
// cannot open it, its tables claim too much, or it needs more memory than the ceiling.
FFmpegOwned<AVFormatContext> opened(const std::filesystem::path& path,
                                    MovieInput::Reading reading) {
    try {
        const MemoryCeiling ceiling(MovieInput::memoryCeiling);
        auto context =
            openPlainFile(path, "mov", "mov,mp4,m4a,3gp,3g2,mj2", SampleTables::fitTheFile);
        if (context && reading == MovieInput::Reading::streamInformation &&
            avformat_find_stream_info(context.get(), nullptr) < 0)
            return nullptr;
        return context;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

MovieInput::MovieInput(const std::filesystem::path& path, Reading reading)
    : context_(opened(path, reading)) {
    if (!context_)
        unreadable();
}

bool MovieInput::read(AVPacket* packet) {
    int status = av_read_frame(context_.get(), packet);
    if (status == AVERROR_EOF)
        return false;
    if (status < 0)
        unreadable();
    return true;
}

int MovieInput::openDecoder(AVCodecContext* codec, const AVCodec* decoder) {
    const MemoryCeiling ceiling(memoryCeiling);
    return avcodec_open2(codec, decoder, nullptr);
}

}  // namespace veltrin
