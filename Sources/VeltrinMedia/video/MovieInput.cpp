#include "VeltrinMedia/video/MovieInput.h"

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/SampleTables.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/PlainFileInput.h"

namespace veltrin {

namespace {

[[noreturn]] void unreadable() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

}  // namespace

MovieInput::MovieInput(const std::filesystem::path& path, Reading reading)
    : context_(openPlainFile(path, "mov", "mov,mp4,m4a,3gp,3g2,mj2", SampleTables::fitTheFile)) {
    if (!context_)
        unreadable();
    if (reading == Reading::streamInformation &&
        avformat_find_stream_info(context_.get(), nullptr) < 0)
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

}  // namespace veltrin
