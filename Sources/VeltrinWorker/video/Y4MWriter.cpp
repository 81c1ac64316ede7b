#include "VeltrinWorker/video/Y4MWriter.h"

#include <unistd.h>

#include <cerrno>

#include "VeltrinCore/video/X264Arguments.h"

namespace veltrin {

Y4MWriter::Y4MWriter(int descriptor, std::function<void()> wroteBytes)
    : descriptor_(descriptor), wroteBytes_(std::move(wroteBytes)) {}

bool Y4MWriter::header(const VideoPlan& plan) {
    auto text = X264Arguments::y4mHeader(plan);
    return writeAll(text.data(), text.size());
}

bool Y4MWriter::frame(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char marker[] = "FRAME\n";
    return writeAll(marker, sizeof marker - 1) && writeAll(bytes, size);
}

bool Y4MWriter::writeAll(const void* bytes, std::size_t size) {
    const auto* next = static_cast<const char*>(bytes);
    while (size > 0) {
        auto written = ::write(descriptor_, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        size -= static_cast<std::size_t>(written);
        if (wroteBytes_)
            wroteBytes_();
    }
    return true;
}

}  // namespace veltrin
