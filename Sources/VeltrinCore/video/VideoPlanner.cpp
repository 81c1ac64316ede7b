/*
 * Decides whether a probed video can become a share copy and, if so, with what size, frame rate
 * and bit rates. The plan is a chain: refusals that need only the probe come first, then the video
 * bit rate, which picks the limit for the picture's short side. The resulting size and frame rate
 * pick the H.264 level, and the level caps the buffering and the reference count. A step that
 * finds no answer ends the chain with a refusal. Nothing is kept between calls.
 */
#include "VeltrinCore/video/VideoPlanner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "VeltrinCore/video/FrameGrid.h"
#include "VeltrinCore/video/H264Level.h"

namespace veltrin::VideoPlanner {

namespace {

using Rate = std::pair<std::int64_t, std::int64_t>;

// The largest expected copy a plan may have, and the scratch ceiling it is measured against.
constexpr double largestExpectedBytes = 377'487'360;
// The two limits meet: 90 % of 838,860,800 is 754,974,720, and half of that is the 377,487,360
// above. Changing one alone moves which of them binds.
constexpr std::int64_t largestScratch = 838'860'800;

// The first match wins, so a video with several faults is refused for the earliest one tested
// here.
std::optional<VideoRefusal> trackRefusal(const VideoProbe& probe) {
    if (probe.videoTracks == 0)
        return VideoRefusal::noVideo;
    if (probe.videoTracks >= 2)
        return VideoRefusal::severalTracks;
    if (!probe.rotation)
        return VideoRefusal::tilted;
    if (probe.hasAlpha)
        return VideoRefusal::alpha;
    if (probe.scaledTime)
        return VideoRefusal::slowMotion;
    if (probe.colour == VideoProbe::Colour::older)
        return VideoRefusal::olderColour;
    if (probe.colour == VideoProbe::Colour::unproven)
        return VideoRefusal::colour;
    return std::nullopt;
}

// A broken probe must end in a refusal before its rate becomes a whole number.
bool hasUnreadableRate(const VideoProbe& probe) {
    return !std::isfinite(probe.fps) || probe.fps < 0;
}

// Pictures further apart on average than any believable picture come from a broken time scale
// or enormous sample durations, whatever length the headers state; feeding them would end in
// the same refusal.
bool hasBrokenTiming(const VideoProbe& probe) {
    // Only a positive, finite rate has a spacing to judge. A rate of 0 passes here and is planned
    // as 30 by outputFrameRate.
    return probe.fps > 0 && std::isfinite(probe.fps) && !FrameGrid::plausibleSpacing(1 / probe.fps);
}

bool isTooSmall(const VideoProbe& probe) {
    // The negated comparison also catches a duration that is not a number. Past this test the
    // duration is above 0.1, so the share box can divide by it.
    return probe.width < 64 || probe.height < 64 || !(probe.durationSeconds > 0.1);
}

// The video rate after the share box, or nothing when no rate fits it.
std::optional<std::int64_t> shareBoxRate(const VideoRules& rules, double duration,
                                         std::int64_t videoKbps) {
    if (!rules.shareBox)
        return videoKbps;
    const auto& box = *rules.shareBox;
    // Bits per second the box allows, less the sound, less the container's share, in kilobits.
    // With 10,000,000 bytes, 60 seconds, 128 kbps of sound and a factor of 0.98: 1,333,333 -
    // 128,000 = 1,205,333, which gives 1181 after the floor below.
    double filling = box.containerFactor *
                     (static_cast<double>(box.bytes) * 8 / duration -
                      static_cast<double>(rules.audio.kbps) * 1000) /
                     1000;
    if (!(filling >= static_cast<double>(box.minVideoKbps)))
        return std::nullopt;
    double whole = std::floor(filling);
    // The box can only lower the rate, never raise it. The cast is made only for a value below
    // videoKbps, so it fits.
    return whole < static_cast<double>(videoKbps) ? static_cast<std::int64_t>(whole) : videoKbps;
}

// Spare bytes that roomNeeded adds on top of two copies.
constexpr std::int64_t roomBeyondTwoCopies = 1'000'000'000;

// The largest copy that fits twice in 90 % of the scratch ceiling, and is no larger than the
// largest expected copy.
std::int64_t largestCopyBytes(std::int64_t scratchLimit) {
    auto limit = std::min(scratchLimit, largestScratch);
    // -1 lies below any expected size, so a negative limit refuses even an empty copy.
    if (limit < 0)
        return -1;
    return std::min(static_cast<std::int64_t>(largestExpectedBytes), ((9 * limit) / 10) / 2);
}

// The expected copy in bytes when it fits the scratch budget; nothing otherwise.
std::optional<std::int64_t> fittingExpectedBytes(double duration, std::int64_t videoKbps,
                                                 std::int64_t audioKbps,
                                                 std::int64_t scratchLimit) {
    // Kilobits per second times 125 is bytes per second: 60 seconds at 5000 + 128 kbps is
    // 38,460,000 bytes.
    double expected =
        std::round(duration * (static_cast<double>(videoKbps + audioKbps) * 1000 * 0.125));
    // Tested as a double before the cast, so an infinite or unordered value is refused and not
    // converted.
    if (!(expected <= largestExpectedBytes))
        return std::nullopt;
    auto bytes = static_cast<std::int64_t>(expected);
    if (bytes > largestCopyBytes(scratchLimit))
        return std::nullopt;
    return bytes;
}

// Cuts off the fraction, where fittingExpectedBytes rounds to the nearest byte.
std::int64_t bytesAt(double durationSeconds, std::int64_t kbps) {
    return static_cast<std::int64_t>(durationSeconds * (static_cast<double>(kbps) * 125.0));
}

// The short-side limit of the ladder's rung for the rate; nothing when no rung takes it.
std::optional<std::int64_t> shortSideLimit(const VideoRules& rules, std::int64_t videoKbps) {
    if (rules.ladder.empty())
        return rules.picture.shortSide;
    auto rungs = rules.ladder;
    // Highest minimum first, so the first rung the rate reaches is the best it can have. With
    // minimums of 0, 1500 and 4000, a rate of 2500 takes the 1500 rung. Rungs with equal minimums
    // keep the order of the rules.
    std::stable_sort(rungs.begin(), rungs.end(),
                     [](const auto& a, const auto& b) { return a.minKbps > b.minKbps; });
    for (const auto& rung : rungs) {
        if (rung.minKbps <= videoKbps)
            return rung.shortSide;
    }
    return std::nullopt;
}

// The upright, even size of the copy; nothing when it shrinks below 2 pixels.
std::optional<std::pair<std::int64_t, std::int64_t>> pictureSize(const VideoProbe& probe,
                                                                 std::int64_t shortLimit,
                                                                 std::int64_t longLimit) {
    auto width = static_cast<double>(probe.displayWidth());
    auto height = static_cast<double>(probe.displayHeight());
    // The 1.0 keeps a small picture from being enlarged; otherwise the tighter of the two limits
    // sets one scale for both sides.
    double scale = std::min({1.0, static_cast<double>(shortLimit) / std::min(width, height),
                             static_cast<double>(longLimit) / std::max(width, height)});
    double newWidth = std::round(width * scale);
    double newHeight = std::round(height * scale);
    if (newWidth < 2 || newHeight < 2)
        return std::nullopt;
    // Clearing the lowest bit rounds down to even, so 1919 × 1079 becomes 1918 × 1078. Both sides
    // are at least 2 here, so neither can reach 0.
    return std::pair{static_cast<std::int64_t>(newWidth) & ~std::int64_t{1},
                     static_cast<std::int64_t>(newHeight) & ~std::int64_t{1}};
}

// Gives the peak rate and the buffer size, neither above the level's maximum. In "abr2" mode both
// are the same: 8000 kbps without a rule gives max(12000, 10000) = 12000 before the cap. In other
// modes the peak is at least the video rate before the cap, and the buffer holds up to twice the
// peak.
std::pair<std::int64_t, std::int64_t> ceilings(const VideoRules& rules, std::int64_t videoKbps,
                                               const H264Level& level) {
    if (rules.rate.mode == "abr2") {
        auto peak = std::min(std::max((3 * videoKbps) / 2, rules.rate.vbvMaxKbps.value_or(10'000)),
                             level.maxKbps);
        return {peak, peak};
    }
    auto peak =
        std::min(std::max(videoKbps, rules.rate.vbvMaxKbps.value_or(videoKbps)), level.maxKbps);
    return {peak, std::min(level.maxKbps, 2 * peak)};
}

double ratio(const Rate& rate) {
    return static_cast<double>(rate.first) / static_cast<double>(rate.second);
}

// The source rate divided by the smallest whole k ≥ 2 that brings it under the ceiling. k is
// computed, not counted, so an absurd rate costs no more than a real one.
double dividedRate(double source, double ceiling) {
    // With a ceiling of 60.5, 240 / 60.5 is 3.97, so k is 4 and the rate 60; 144 gives k = 3 and
    // 48.
    double k = std::max(2.0, std::ceil(source / ceiling));
    // Rounding in the division can leave k one off, so its neighbours are checked against the
    // ceiling itself.
    if (source / k > ceiling)
        k += 1;
    else if (k > 2 && source / (k - 1) <= ceiling)
        k -= 1;
    return source / k;
}

// Returns the nearest standard rate however far away it is; the caller must check the distance.
Rate standardRate(double rate) {
    Rate choice =
        std::abs(rate - 60) < std::abs(rate - 60000.0 / 1001) ? Rate{60, 1} : Rate{60000, 1001};
    static const std::array<Rate, 8> candidates{
        {{50, 1}, {30000, 1001}, {30, 1}, {25, 1}, {24000, 1001}, {24, 1}, {20, 1}, {15, 1}}};
    for (const auto& candidate : candidates) {
        if (std::abs(rate - ratio(candidate)) < std::abs(rate - ratio(choice)))
            choice = candidate;
    }
    return choice;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> outputFrameRate(double source, double maxFps) {
    double rate = source > 1 && std::isfinite(source) ? source : 30;
    // The half frame of slack keeps a source slightly above the maximum, such as 30.3 against 30,
    // from being cut to half its rate.
    if (rate > maxFps + 0.5)
        rate = dividedRate(rate, maxFps + 0.5);
    auto snapped = standardRate(rate);
    // 30 and 30000/1001 lie about 0.03 apart, so a tolerance of 0.02 still leads to the nearer
    // one. A rate like 12.5 is near none and becomes 12500/1000.
    if (std::abs(rate - ratio(snapped)) < 0.02)
        return snapped;
    double thousandths = std::round(rate * 1000);
    if (!(thousandths > 0))
        return {30000, 1000};
    return {static_cast<std::int64_t>(thousandths), 1000};
}

// What the sound leaves of the largest copy; negative when the sound alone is larger than that.
std::int64_t largestPictureBytes(double durationSeconds, std::int64_t audioKbps,
                                 std::int64_t scratchLimit) {
    return largestCopyBytes(scratchLimit) - bytesAt(durationSeconds, audioKbps);
}

std::int64_t roomNeeded(const VideoPlan& plan, double durationSeconds) {
    // Only a two-pass plan has an expected size. Other plans are reckoned at the higher of target
    // and peak rate for the whole length.
    const auto expected = plan.expectedBytes.value_or(
        bytesAt(durationSeconds, std::max(plan.videoKbps, plan.vbvKbps)));
    return 2 * expected + roomBeyondTwoCopies;
}

std::variant<VideoPlan, VideoRefusal> plan(const VideoProbe& probe, const VideoRules& rules,
                                           std::int64_t scratchLimit) {
    if (auto refusal = trackRefusal(probe))
        return *refusal;
    if (hasBrokenTiming(probe))
        return VideoRefusal::timestamps;
    if (isTooSmall(probe))
        return VideoRefusal::tooSmall;
    // Must come before outputFrameRate, which would turn such a rate into 30 and hide the broken
    // probe.
    if (hasUnreadableRate(probe))
        return VideoRefusal::noVideo;
    double duration = probe.durationSeconds;
    auto videoKbps = shareBoxRate(rules, duration, rules.rate.anchorKbps);
    if (!videoKbps)
        return VideoRefusal::tooLong;
    // Applied in each mode, although only a two-pass plan reports the size.
    auto expected = fittingExpectedBytes(duration, *videoKbps, rules.audio.kbps, scratchLimit);
    if (!expected)
        return VideoRefusal::tooLong;
    auto shortLimit = shortSideLimit(rules, *videoKbps);
    if (!shortLimit)
        return VideoRefusal::noSetting;
    auto size = pictureSize(probe, *shortLimit, rules.picture.longSide);
    if (!size)
        return VideoRefusal::tooSmall;
    auto [width, height] = *size;
    auto rate = outputFrameRate(probe.fps, rules.picture.maxFps);
    const auto& level = H264Level::smallest(width, height, ratio(rate));
    // As many whole frames as the level's picture buffer holds: 32768 macroblocks over 8160 for a
    // frame gives 4.
    auto references = std::clamp<std::int64_t>(
        level.decodedPictureBufferMacroblocks / H264Level::frameMacroblocks(width, height), 1, 5);
    auto [vbv, buffer] = ceilings(rules, *videoKbps, level);
    bool twoPass = rules.rate.mode == "abr2";
    VideoPlan result{width,           height,
                     rate.first,      rate.second,
                     rules.rate.mode, *videoKbps,
                     rules.rate.crf,  vbv,
                     buffer,          references,
                     level.name,      probe.fullRange,
                     std::nullopt,    probe.audioTracks > 0};
    if (!twoPass)
        return result;
    auto bytes = *expected;
    // The estimate counted sound the source does not have. At 128 kbps that is 16,000 bytes for
    // each whole second; a part second is not taken off.
    if (probe.audioTracks == 0)
        bytes -= (rules.audio.kbps * 1000 / 8) * static_cast<std::int64_t>(duration);
    result.expectedBytes = bytes;
    // Without a known source size there is nothing to compare. With lighterThan at 0.9, a copy of
    // 95 MB from a 100 MB source is refused as too small a gain.
    if (probe.sourceBytes > 0 &&
        static_cast<double>(bytes) >=
            rules.publish.lighterThan * static_cast<double>(probe.sourceBytes))
        return VideoRefusal::alreadyLight;
    return result;
}

}  // namespace veltrin::VideoPlanner
