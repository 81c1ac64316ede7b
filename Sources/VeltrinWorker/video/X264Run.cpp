#include "VeltrinWorker/video/X264Run.h"

#include <chrono>
#include <cmath>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/FrameReadAhead.h"
#include "VeltrinWorker/video/EncodeFailure.h"
#include "VeltrinWorker/video/PinnedX264.h"
#include "VeltrinWorker/video/StallWatchdog.h"
#include "VeltrinWorker/video/X264Child.h"
#include "VeltrinWorker/video/Y4MWriter.h"

namespace veltrin::X264Run {

namespace {

constexpr auto reportEvery = std::chrono::milliseconds(400);
constexpr std::size_t tailShown = 8;
constexpr int failedRunLine = 170;

std::int64_t expectedFrames(const VideoSource& source, const VideoPlan& plan) {
    const double frames = source.probe.durationSeconds * static_cast<double>(plan.fpsNumerator) /
                          static_cast<double>(plan.fpsDenominator);
    return std::max<std::int64_t>(1, std::llround(frames));
}

bool isPast(const std::optional<OutputLimit>& limit) {
    if (!limit)
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(limit->file, error);
    return !error && static_cast<std::int64_t>(size) > limit->bytes;
}

// Writes the frames and reports progress; stops the stream at the first failed write, or once
// the output is past its limit.
class Feeder {
  public:
    Feeder(X264Child& child, std::int64_t expected, const std::function<void(double)>& progress,
           const Clock& clock, const std::optional<OutputLimit>& limit)
        : child_(child),
          writer_(child.input(), [&child] { child.noteWrite(); }),
          expected_(expected),
          progress_(progress),
          clock_(clock),
          limit_(limit) {}

    bool header(const VideoPlan& plan) { return writer_.header(plan); }

    bool operator()(const std::uint8_t* frame, std::size_t bytes) {
        if (!writer_.frame(frame, bytes))
            return false;
        if (++frames_ == 1)
            child_.noteFirstFrame();
        return report();
    }

    bool overLimit() const { return overLimit_; }

  private:
    // False once the output has passed its limit.
    bool report() {
        const auto now = clock_.now();
        if (lastReport_ && now - *lastReport_ < reportEvery)
            return true;
        lastReport_ = now;
        if (progress_)
            progress_(std::min(1.0, static_cast<double>(frames_) / static_cast<double>(expected_)));
        overLimit_ = isPast(limit_);
        return !overLimit_;
    }

    X264Child& child_;
    Y4MWriter writer_;
    std::int64_t expected_;
    const std::function<void(double)>& progress_;
    const Clock& clock_;
    const std::optional<OutputLimit>& limit_;
    std::int64_t frames_ = 0;
    std::optional<Clock::TimePoint> lastReport_;
    bool overLimit_ = false;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : " | ") + line;
    return text;
}

[[noreturn]] void failedRun(const EncodeContext& context, const X264Child& child, int status,
                            std::int64_t frames) {
    context.log << "x264 exited " << status << " after " << frames
                << " frames: " << joined(child.tail(tailShown)) << '\n'
                << std::flush;
    EncodeFailure::fail(context, nullptr, failedRunLine);
}

// The dynamic loader gave the encoder another libx264 than the one pinned beside its program
// (a program whose run path was lost, say): its output is unknown.
[[noreturn]] void foreignRun(const EncodeContext& context, const std::string& library,
                             const std::filesystem::path& pinned) {
    context.log << "x264 loaded " << library << ", not the pinned " << pinned.string() << '\n'
                << std::flush;
    EncodeFailure::fail(context, nullptr, failedRunLine);
}

std::unique_ptr<X264Child> started(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments, const Clock& clock) {
    try {
        return std::make_unique<X264Child>(program, arguments, clock);
    } catch (const ProcessError&) {
        throw VeltrinError(FailureKind::refusal, Refusals::videoEncodeFailed);
    }
}

}  // namespace

std::optional<std::filesystem::path> pinned(const std::filesystem::path& workerFolder,
                                            const char* fromEnvironment) {
    if (PinnedX264::isPinned(workerFolder / "x264"))
        return workerFolder / "x264";
    if (fromEnvironment != nullptr && PinnedX264::isPinned(fromEnvironment))
        return std::filesystem::path(fromEnvironment);
    return std::nullopt;
}

Pass pass(const VideoSource& source, const VideoPlan& plan, const std::filesystem::path& program,
          const std::vector<std::string>& arguments, const std::function<void(double)>& progress,
          const EncodeContext& context, const std::optional<OutputLimit>& limit) {
    auto child = started(program, arguments, context.clock);
    StallWatchdog watchdog(*child, context.stallSeconds);
    Feeder feeder(*child, expectedFrames(source, plan), progress, context.clock, limit);
    VideoFeed::Fed fed{0, 0};
    std::optional<std::string> foreign;
    // A feeding error leaves through the destructors: the watchdog stops, the encoder is
    // killed and reaped.
    if (feeder.header(plan)) {
        fed = FrameReadAhead::stream(source, plan, std::ref(feeder));
        // Still before the end of its input, so the encoder is alive and not yet reaped.
        foreign = child->foreignLibrary(PinnedX264::libraryBeside(program));
    }
    if (foreign)
        child->kill();
    child->closeInput();
    const auto ending = child->wait();
    watchdog.stop();
    if (child->stalled())
        throw VeltrinError(FailureKind::refusal, Refusals::videoStalled);
    if (foreign)
        foreignRun(context, *foreign, PinnedX264::libraryBeside(program));
    if (feeder.overLimit() || isPast(limit))
        throw VeltrinError(FailureKind::refusal, Refusals::videoTooLong);
    if (ending.status != 0 || fed.frames < 1)
        failedRun(context, *child, ending.status, fed.frames);
    if (progress)
        progress(1);
    return {fed.frames, ending.cpuSeconds, fed.start};
}

}  // namespace veltrin::X264Run
