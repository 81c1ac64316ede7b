#include "VeltrinMedia/video/PlainFileInput.h"

namespace veltrin {

FFmpegOwned<AVFormatContext> openPlainFile(const std::filesystem::path& path, const char* format,
                                           const char* formats) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    if (formats)
        av_dict_set(&options, "format_whitelist", formats, 0);
    AVFormatContext* opened = nullptr;
    // The "file:" prefix keeps a name with a colon from being taken for another protocol.
    auto url = "file:" + path.string();
    const int status =
        avformat_open_input(&opened, url.c_str(), av_find_input_format(format), &options);
    av_dict_free(&options);
    return FFmpegOwned<AVFormatContext>(status < 0 ? nullptr : opened);
}

}  // namespace veltrin
