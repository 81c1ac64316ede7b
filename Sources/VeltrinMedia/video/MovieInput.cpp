#include "VeltrinMedia/video/MovieInput.h"

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

[[noreturn]] void unreadable() {
    throw VeltrinError(Refusals::videoNoPicture);
}

}  // namespace

MovieInput::MovieInput(const std::filesystem::path& path, Reading reading) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
    AVFormatContext* opened = nullptr;
    // The "file:" prefix keeps a name with a colon from being taken for another protocol.
    auto url = "file:" + path.string();
    int status = avformat_open_input(&opened, url.c_str(), av_find_input_format("mov"), &options);
    av_dict_free(&options);
    if (status < 0)
        unreadable();
    context_.reset(opened);
    if (reading == Reading::streamInformation && avformat_find_stream_info(opened, nullptr) < 0)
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
