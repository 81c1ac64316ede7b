#include "VeltrinMedia/video/PlainFileInput.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "VeltrinPlatform/files/FileDescriptor.h"
#include "VeltrinPlatform/files/RandomAccessFile.h"

namespace veltrin {

namespace {

// The name under which FFmpeg opens the very file `descriptor` holds, or nothing when that is
// not a regular file: a FIFO named like a video would block the opening until someone writes
// to it, and a device such as /dev/zero would never end. The check holds for the file FFmpeg
// reads, even when the name is pointed elsewhere meanwhile.
std::optional<std::string> regularFileName(const FileDescriptor& descriptor) {
    struct stat status {};
    if (!descriptor.isOpen() || fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return "/proc/self/fd/" + std::to_string(descriptor.get());
}

}  // namespace

FFmpegOwned<AVFormatContext> openPlainFile(const std::filesystem::path& path, const char* format,
                                           const char* formats,
                                           const std::function<bool(const ByteSource&)>& admits) {
    // Not blocking, so that opening a FIFO returns at once to be refused.
    const FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const auto name = regularFileName(descriptor);
    if (!name || (admits && !admits(RandomAccessFile(*name))))
        return nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    if (formats)
        av_dict_set(&options, "format_whitelist", formats, 0);
    AVFormatContext* opened = nullptr;
    // The "file:" prefix keeps the name from being taken for another protocol.
    auto url = "file:" + *name;
    const int status =
        avformat_open_input(&opened, url.c_str(), av_find_input_format(format), &options);
    av_dict_free(&options);
    return FFmpegOwned<AVFormatContext>(status < 0 ? nullptr : opened);
}

}  // namespace veltrin
