#include "VeltrinMedia/video/FrameReadAhead.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace veltrin::FrameReadAhead {

namespace {

using Frame = std::vector<std::uint8_t>;

// The frames between the decoding thread and the consumer, and how the stream ended. Buffers
// go round between `spare_` and `ready_`, so a stream allocates at most depth + 1 of them.
class FrameRing {
  public:
    explicit FrameRing(std::size_t depth) : depth_(std::max<std::size_t>(depth, 1)) {}

    // Decoding thread: copies a frame in, waiting while `depth` frames wait; false once the
    // consumer has stopped.
    bool put(const std::uint8_t* bytes, std::size_t size) {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return stopped_ || ready_.size() < depth_; });
        if (stopped_)
            return false;
        Frame frame = spare_.empty() ? Frame() : std::move(spare_.back());
        if (!spare_.empty())
            spare_.pop_back();
        hold.unlock();
        frame.assign(bytes, bytes + size);
        hold.lock();
        ready_.push_back(std::move(frame));
        changed_.notify_all();
        return !stopped_;
    }

    // Decoding thread, last: the stream's start, or the error that ended it.
    void finish(double start, std::exception_ptr error) {
        std::lock_guard hold(lock_);
        finished_ = true;
        start_ = start;
        error_ = std::move(error);
        changed_.notify_all();
    }

    // Consumer: the next frame; nothing at the end of the stream or once it failed.
    std::optional<Frame> take() {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return !ready_.empty() || finished_; });
        if (error_ || ready_.empty())
            return std::nullopt;
        Frame frame = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return frame;
    }

    void recycle(Frame frame) {
        std::lock_guard hold(lock_);
        spare_.push_back(std::move(frame));
    }

    // Consumer: no more frames are wanted; the decoding thread ends at its next frame.
    void stop() {
        std::lock_guard hold(lock_);
        stopped_ = true;
        changed_.notify_all();
    }

    // After the decoding thread has ended.
    double start() const { return start_; }
    const std::exception_ptr& error() const { return error_; }

  private:
    const std::size_t depth_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Frame> ready_;
    std::vector<Frame> spare_;
    bool stopped_ = false;
    bool finished_ = false;
    double start_ = 0;
    std::exception_ptr error_;
};

// The decoding thread, stopped and joined on every way out of the consumer's loop.
class Decoding {
  public:
    Decoding(FrameRing& ring, const VideoSource& source, const VideoPlan& plan)
        : ring_(ring), thread_([&ring, &source, &plan] { run(ring, source, plan); }) {}
    ~Decoding() { end(); }

    void end() {
        ring_.stop();
        if (thread_.joinable())
            thread_.join();
    }

  private:
    static void run(FrameRing& ring, const VideoSource& source, const VideoPlan& plan) {
        try {
            auto fed = VideoFeed::stream(source, plan,
                                         [&ring](const std::uint8_t* frame, std::size_t bytes) {
                                             return ring.put(frame, bytes);
                                         });
            ring.finish(fed.start, nullptr);
        } catch (...) {
            ring.finish(0, std::current_exception());
        }
    }

    FrameRing& ring_;
    std::thread thread_;
};

}  // namespace

VideoFeed::Fed stream(const VideoSource& source, const VideoPlan& plan,
                      const VideoFeed::Consume& consume, std::size_t depth) {
    FrameRing ring(depth);
    Decoding decoding(ring, source, plan);
    std::int64_t taken = 0;
    while (auto frame = ring.take()) {
        const bool goOn = consume(frame->data(), frame->size());
        ring.recycle(std::move(*frame));
        if (!goOn)
            break;
        ++taken;
    }
    decoding.end();
    if (ring.error())
        std::rethrow_exception(ring.error());
    return {taken, ring.start()};
}

}  // namespace veltrin::FrameReadAhead
