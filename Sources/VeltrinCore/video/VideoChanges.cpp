/*
 * Turns the difference between a source probe and the plan of its copy into one line of text for
 * the user. The constructor copies the numbers it needs, so the sentence is later built from the
 * fields alone. Phrases come in a fixed order and only for what changed, except the first and the
 * last, which are there even when nothing did.
 */
#include "VeltrinCore/video/VideoChanges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "VeltrinCore/base/DecimalText.h"

namespace veltrin {

namespace {

std::string joined(const std::vector<std::string>& phrases) {
    std::string text;
    for (const auto& phrase : phrases)
        text += (text.empty() ? "" : " \u00B7 ") + phrase;
    return text;
}

// Finds the nearest common rate first and takes it only when it lies within 0.05: 30.04 becomes
// 30, while 12.5 comes back as it is.
double snappedRate(double fps) {
    static const std::array<double, 12> common{23.976, 24, 25,     29.97, 30,     50,
                                               59.94,  60, 119.88, 120,   239.76, 240};
    double choice = common.front();
    for (double candidate : common) {
        if (std::abs(fps - candidate) < std::abs(fps - choice))
            choice = candidate;
    }
    return std::abs(fps - choice) <= 0.05 ? choice : fps;
}

}  // namespace

VideoChanges::VideoChanges(const VideoProbe& source, const VideoPlan& plan, bool audioDropped)
    : fromWidth(source.displayWidth()),
      fromHeight(source.displayHeight()),
      fromFps(source.fps),
      fromHDR(source.colour == VideoProbe::Colour::hlg),
      fromAudioChannels(source.audioChannels),
      toWidth(plan.width),
      toHeight(plan.height),
      toFps(plan.fps()),
      audioChannelsKept(std::min<std::int64_t>(source.audioChannels, 2)),
      audioDropped(audioDropped) {}

std::string VideoChanges::sentence() const {
    std::vector<std::string> phrases{"Share copy"};
    if (fromWidth != toWidth || fromHeight != toHeight)
        phrases.push_back(resolution(toWidth, toHeight) + " (was " +
                          resolution(fromWidth, fromHeight) + ")");
    // A source rate of 0 or less is not compared. The tolerance keeps 29.97 against 30 from
    // counting as a change.
    if (fromFps > 0 && std::abs(fromFps - toFps) > 0.05)
        phrases.push_back(rate(toFps) + " fps (was " + rate(fromFps) + ")");
    if (fromHDR)
        phrases.push_back("SDR (was HDR)");
    // Dropped audio hides the channel phrase. With sound kept, 6 channels become 2 and are named;
    // mono stays at 1 and adds nothing.
    if (audioDropped)
        phrases.push_back("audio dropped");
    else if (audioChannelsKept < fromAudioChannels)
        phrases.push_back("stereo (was " + std::to_string(fromAudioChannels) + " channels)");
    phrases.push_back("original preserved");
    return joined(phrases);
}

std::string VideoChanges::resolution(std::int64_t width, std::int64_t height) {
    static const std::array<std::int64_t, 9> named{144, 240, 360, 480, 540, 576, 720, 1080, 1440};
    // The short side decides, so 1080 × 1920 reads 1080p just as 1920 × 1080 does.
    auto shortSide = std::min(width, height);
    if (shortSide >= 2100 && shortSide <= 2200)
        return "4K";
    if (std::find(named.begin(), named.end(), shortSide) != named.end())
        return std::to_string(shortSide) + "p";
    return std::to_string(width) + " \u00D7 " + std::to_string(height);
}

std::string VideoChanges::rate(double fps) {
    double value = snappedRate(fps);
    if (std::isfinite(value) && value == std::trunc(value))
        return fixedDecimalText(value, 0);
    // 23.976 gives 2397.6 hundredths and is rounded to 23.98; 12.5 gives 1250 and needs no
    // rounding.
    double hundredths = value * 100;
    return hundredths == std::trunc(hundredths) ? generalDecimalText(value)
                                                : fixedDecimalText(value, 2);
}

}  // namespace veltrin
