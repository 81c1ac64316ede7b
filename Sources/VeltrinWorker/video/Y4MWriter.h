#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "VeltrinCore/video/VideoPlan.h"

namespace veltrin {

// Writes the encoder's YUV4MPEG2 stream to a descriptor (the write end of its standard input):
// the plan's header once, then each frame as "FRAME\n" and its bytes. Each write is repeated
// until every byte is out, retried when a signal interrupts it, and reported through
// `wroteBytes` whenever it moved bytes, so a watchdog can tell a slow encoder from a stalled
// one. The caller keeps the descriptor open and ignores SIGPIPE, so a write to an encoder that
// has exited fails instead of ending the process. After the first frame, a pipe is widened to
// hold a whole frame where the system allows, so the encoder takes a frame in one read. One
// thread.
class Y4MWriter {
  public:
    Y4MWriter(int descriptor, std::function<void()> wroteBytes);

    // False when the write failed (the encoder has gone, for instance).
    bool header(const VideoPlan& plan);
    // False when the write failed; the frame then counts as not written.
    bool frame(const std::uint8_t* bytes, std::size_t size);

  private:
    bool writeAll(const void* bytes, std::size_t size);

    int descriptor_;
    std::function<void()> wroteBytes_;
    bool widened_ = false;
};

}  // namespace veltrin
