#include "VeltrinWorker/video/Y4MWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "VeltrinCore/video/X264Arguments.h"

namespace veltrin {

namespace {

// The most a user who may not raise the limit can ask of a pipe (Linux's pipe-max-size).
constexpr int usualPipeCeiling = 1 << 20;

// The encoder reads its input in pieces no larger than the pipe holds, 64 KiB unless asked:
// then a 1280 × 720 frame takes it 21 reads, each waiting for this side to be scheduled again.
// A pipe that holds a whole frame record, or the most the system grants, lets it take a frame
// in one or two. A pipe that cannot be widened (or a descriptor that is no pipe) stays as it is.
void widenPipe(int descriptor, std::size_t frameRecordBytes) {
    const int current = fcntl(descriptor, F_GETPIPE_SZ);
    if (current < 0 || static_cast<std::size_t>(current) >= frameRecordBytes)
        return;
    const int wanted = static_cast<int>(std::min<std::size_t>(frameRecordBytes, 1u << 30));
    if (fcntl(descriptor, F_SETPIPE_SZ, wanted) < 0 && wanted > usualPipeCeiling)
        fcntl(descriptor, F_SETPIPE_SZ, usualPipeCeiling);
}

}  // namespace

Y4MWriter::Y4MWriter(int descriptor, std::function<void()> wroteBytes)
    : descriptor_(descriptor), wroteBytes_(std::move(wroteBytes)) {}

bool Y4MWriter::header(const VideoPlan& plan) {
    auto text = X264Arguments::y4mHeader(plan);
    return writeAll(text.data(), text.size());
}

bool Y4MWriter::frame(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char marker[] = "FRAME\n";
    if (!writeAll(marker, sizeof marker - 1) || !writeAll(bytes, size))
        return false;
    // Widened only once the first frame is through the usual pipe, which holds less than all
    // but the smallest frames: an encoder that takes nothing still counts no frame taken.
    if (!widened_) {
        widenPipe(descriptor_, size + sizeof marker - 1);
        widened_ = true;
    }
    return true;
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
