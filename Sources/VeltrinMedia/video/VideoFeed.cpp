/*
 * Turns decoded pictures into evenly timed frames by working one picture behind: a picture is held
 * until the next one's time tells the grid how many slots it fills. It is then converted and
 * handed to the consumer once for each slot. `stream` refuses a source without a rotation before
 * it builds the Feeder, whose `run` makes the whole pass. The last picture has no successor, so
 * the track's end closes it.
 */
#include "VeltrinMedia/video/VideoFeed.h"

#include <algorithm>
#include <optional>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/FrameGrid.h"
#include "VeltrinCore/video/tables/MovieEdits.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/FrameConverter.h"
#include "VeltrinMedia/video/MovieBox.h"
#include "VeltrinMedia/video/VideoDecoder.h"

namespace veltrin::VideoFeed {

namespace {

// The stream's state: the grid, the held picture and the frames handed on.
class Feeder {
  public:
    // Keeps references to all three arguments, so they must outlive it, and reads the rotation
    // unchecked: `stream` has to test it first.
    Feeder(const VideoSource& source, const VideoPlan& plan, const Consume& consume)
        : source_(source),
          plan_(plan),
          consume_(consume),
          converter_(plan.width, plan.height, *source.probe.rotation,
                     source.probe.colour == VideoProbe::Colour::hlg, plan.fullRange),
          held_(av_frame_alloc()) {
        if (!held_)
            throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
    }

    // Places the held picture against `next`; false once the consumer declined.
    bool place(double next) {
        // A picture that fills no slot is dropped unconverted and the stream goes on. With three
        // slots it is converted once; a consumer that declines the second leaves `fed_` one
        // higher.
        auto slots = grid_->place(next);
        if (slots == 0)
            return true;
        const auto* frame = converter_.convert(held_.get());
        for (std::int64_t i = 0; i < slots; ++i) {
            if (!consume_(frame, converter_.frameBytes()))
                return false;
            ++fed_;
        }
        return true;
    }

    Fed run() {
        VideoDecoder decoder(source_);
        checkSpacing(decoder);
        double time = 0;
        while (const AVFrame* picture = decoder.next(time)) {
            if (!grid_) {
                grid_.emplace(checkedTime(time), plan_.fps(), source_.probe.durationSeconds);
            } else if (!place(time)) {
                return {fed_, grid_->start()};
            }
            // Only after `place` has used the old picture may it be let go. The decoder's picture
            // is valid just until the next call, so a reference of our own keeps its data alive.
            av_frame_unref(held_.get());
            if (av_frame_ref(held_.get(), picture) < 0)
                throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
        }
        if (!grid_)
            return {0, 0};
        // An end before the first picture is raised to the start, so 0.8 s against a start of 1.0
        // s places 1.0 s. A refusal by the consumer changes nothing here, as no picture is left.
        place(std::max(source_.trackEnd, grid_->start()));
        if (grid_->collapsed())
            throw VeltrinError(FailureKind::refusal, Refusals::videoTimestamps);
        return {fed_, grid_->start()};
    }

  private:
    // The track's own sample table and the demuxer's index must both space samples believably:
    // the index alone misses what the demuxer repaired or cut away.
    void checkSpacing(const VideoDecoder& decoder) const {
        // Runs before the first picture is decoded, so a refusal reaches the caller before the
        // consumer gets a frame. A spacing that is absent passes.
        for (auto spacing :
             {MovieEdits::meanSampleSeconds(MovieBox::read(source_.url), decoder.trackID()),
              decoder.meanSpacing()}) {
            if (spacing && !FrameGrid::plausibleSpacing(*spacing))
                throw VeltrinError(FailureKind::refusal, Refusals::videoTimestamps);
        }
    }

    static double checkedTime(double time) {
        if (!std::isfinite(time))
            throw VeltrinError(FailureKind::refusal, Refusals::videoTimestamps);
        return time;
    }

    const VideoSource& source_;
    const VideoPlan& plan_;
    const Consume& consume_;
    FrameConverter converter_;
    FFmpegOwned<AVFrame> held_;
    std::optional<FrameGrid> grid_;
    std::int64_t fed_ = 0;
};

}  // namespace

Fed stream(const VideoSource& source, const VideoPlan& plan, const Consume& consume) {
    if (!source.probe.rotation)
        throw VeltrinError(FailureKind::refusal, Refusals::videoTilted);
    return Feeder(source, plan, consume).run();
}

}  // namespace veltrin::VideoFeed
