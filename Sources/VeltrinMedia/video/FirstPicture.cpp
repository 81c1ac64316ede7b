#include "VeltrinMedia/video/FirstPicture.h"

#include <cmath>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/RGBAConverter.h"
#include "VeltrinMedia/image/Orientation.h"
#include "VeltrinMedia/image/Resampler.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin::FirstPicture {

namespace {

[[noreturn]] void unreadable() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

// This thread's processor time the pictures before the first played one may take: the row
// picture's helper may take helperProcessorSeconds in all, with the movie's opening.
constexpr double patience = 10;

// The orientation that turns a picture `degrees` clockwise.
int orientationOf(std::int64_t degrees) {
    return degrees == 90 ? 6 : degrees == 180 ? 3 : degrees == 270 ? 8 : 1;
}

// A picture decoded, its time and whether the edits play it.
struct Decoded {
    PixelBuffer picture;
    double seconds;
    bool plays;
};

// The first picture of `pictures` that has a time, as stored, at about `longEdge` pixels once
// upright; nothing when there is none. Throws VideoDecoder::OutOfPatience once `givesUp` says
// so.
std::optional<Decoded> decoded(const VideoSource& source, VideoDecoder::Pictures pictures,
                               bool sideways, int longEdge, std::function<bool()> givesUp = {}) {
    VideoDecoder decoder(source, VideoDecoder::largestLevelPicture, 1, pictures);
    decoder.giveUpWhen(std::move(givesUp));
    double seconds = NAN;
    const AVFrame* picture = nullptr;
    do {
        picture = decoder.next(seconds);
    } while (picture && !std::isfinite(seconds));
    if (!picture)
        return std::nullopt;
    const auto near = sideways ? Resampler::fitted(picture->height, picture->width, longEdge)
                               : Resampler::fitted(picture->width, picture->height, longEdge);
    PixelBuffer stored;
    stored.width = sideways ? near.height : near.width;
    stored.height = sideways ? near.width : near.height;
    stored.bytes =
        RGBAConverter().convert(picture, RGBAConverter::Size{stored.width, stored.height});
    return Decoded{std::move(stored), seconds, decoder.plays()};
}

// The first picture the movie plays, at about `longEdge` pixels once upright. Its first key
// picture mostly is it, and decoding it alone holds a single picture; when the movie plays
// another first (its edits start between key pictures), every picture is decoded up to it,
// unless that takes longer than `patience` of this thread's processor time (a phone's trim of
// the end of a long group of 4K pictures): then the key picture the edit starts from stands for
// it.
PixelBuffer firstPlayed(const VideoSource& source, bool sideways, int longEdge) {
    const double halfFrame = source.probe.fps > 0 ? 0.5 / source.probe.fps : 0;
    auto key = decoded(source, VideoDecoder::Pictures::firstKey, sideways, longEdge);
    if (key && key->plays && key->seconds <= source.trackStart + halfFrame)
        return std::move(key->picture);
    const auto& clock = threadProcessorClock();
    const auto start = clock.now();
    try {
        auto first = decoded(source, VideoDecoder::Pictures::all, sideways, longEdge,
                             [&] { return clock.secondsSince(start) > patience; });
        if (first)
            return std::move(first->picture);
    } catch (const VideoDecoder::OutOfPatience&) {
    }
    if (!key)
        unreadable();
    return std::move(key->picture);
}

}  // namespace

PixelBuffer of(const std::filesystem::path& path, int longEdge) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    const auto source = VideoSource::open(path, error ? 0 : static_cast<std::int64_t>(bytes));
    if (source.videoStream < 0)
        unreadable();
    const auto turn = orientationOf(source.probe.rotation.value_or(0));
    // Converted at four times the size shown, then averaged down as every row picture is.
    const auto upright = Orientation::upright(
        firstPlayed(source, Orientation::swapsSides(turn), 4 * longEdge), turn);
    const auto shown = Resampler::fitted(upright.width, upright.height, longEdge);
    return Resampler::resampled(upright, shown.width, shown.height);
}

}  // namespace veltrin::FirstPicture
