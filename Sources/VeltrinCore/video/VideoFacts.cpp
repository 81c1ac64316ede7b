/*
 * Turns the raw numbers and tags of a video container into sizes, frame rates, quarter turns and
 * colour classes. The functions share no state and can be called in any order. Numbers that are
 * not finite or out of range end in a fallback, such as 0, the stored length or no value, and the
 * range is checked before a floating-point value is converted to a whole number.
 */
#include "VeltrinCore/video/VideoFacts.h"

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

// An absent tag passes, so a partly tagged track is judged by the tags it does have.
bool absentOr(const std::optional<std::string>& tag, std::initializer_list<const char*> names) {
    if (!tag)
        return true;
    for (const char* name : names) {
        if (*tag == name)
            return true;
    }
    return false;
}

// How far a container's average frame rate may lie from the rate its samples' spacing shows and
// still be taken as the pictures' rate: a few per cent covers a variable-rate clip's first and
// last frames, and no fault that leaves it off the pictures comes so close.
constexpr double credibleRateShare = 0.05;

// 2^63: the first double past every signed 64-bit number.
constexpr double pastInt64 = 9223372036854775808.0;

// `length` rounded to whole pixels, or `stored` when it has no such value.
std::int64_t roundedSide(double length, std::int64_t stored) {
    const double rounded = std::round(std::abs(length));
    return std::isfinite(rounded) && rounded < pastInt64 ? static_cast<std::int64_t>(rounded)
                                                         : stored;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> VideoFacts::displayedSize(std::int64_t width,
                                                                std::int64_t height,
                                                                const Transform& transform) {
    const auto w = static_cast<double>(width);
    const auto h = static_cast<double>(height);
    // A 90 degree turn (0, 1, -1, 0) of 1920 × 1080 gives -1080 and 1920 here; the sign is dropped
    // in rounding, so it shows as 1080 × 1920.
    return {roundedSide(transform.a * w + transform.c * h, width),
            roundedSide(transform.b * w + transform.d * h, height)};
}

double VideoFacts::statedRate(std::int64_t numerator, std::int64_t denominator) {
    // Each part is tested by itself, since two negative parts would divide to a believable
    // positive rate.
    if (numerator <= 0 || denominator <= 0)
        return 0;
    return statedRate(static_cast<double>(numerator) / static_cast<double>(denominator));
}

double VideoFacts::statedRate(double rate) {
    if (!std::isfinite(rate) || rate <= 0)
        return 0;
    // The trip through float gives a rate stated as a fraction, such as 30000/1001, the same value
    // as one already stored in single precision.
    return static_cast<float>(rate);
}

double VideoFacts::shownRate(double stated, std::optional<double> meanSpacing) {
    const bool statesOne = std::isfinite(stated) && stated > 0;
    if (!meanSpacing || !std::isfinite(*meanSpacing) || !(*meanSpacing > 0))
        return statesOne ? stated : 0;
    if (!statesOne)
        return 0;
    const double spaced = 1 / *meanSpacing;
    // The margin is a share of the spacing's rate: at 1/30 second it is 1.5, so a stated 31 stays
    // and a stated 32 becomes 30.
    return std::abs(stated - spaced) <= credibleRateShare * spaced ? stated : spaced;
}

std::int64_t VideoFacts::wholeBitsPerSecond(double estimated) {
    // The upper bound is exclusive because 2^63 itself no longer fits; such a rate also gives 0.
    if (!std::isfinite(estimated) || estimated < 0 || estimated >= pastInt64)
        return 0;
    return static_cast<std::int64_t>(estimated);
}

std::optional<std::int64_t> VideoFacts::rotation(double a, double b, double c, double d) {
    struct Turn {
        double a, b, c, d;
        std::int64_t degrees;
    };
    static constexpr Turn turns[] = {
        {1, 0, 0, 1, 0}, {0, 1, -1, 0, 90}, {-1, 0, 0, -1, 180}, {0, -1, 1, 0, 270}};
    for (const auto& turn : turns) {
        // Rounding absorbs small errors, so 0.9999 counts as 1, while a scale of 2 matches no row.
        if (std::round(a) == turn.a && std::round(b) == turn.b && std::round(c) == turn.c &&
            std::round(d) == turn.d)
            return turn.degrees;
    }
    return std::nullopt;
}

VideoProbe::Colour VideoFacts::colour(const ColourTags& tags, std::int64_t shortSide,
                                      bool dolbyVisionProfile5) {
    using Colour = VideoProbe::Colour;
    if (dolbyVisionProfile5)
        return Colour::unproven;
    // Settled before the matrix test below, so HLG with a BT.601 matrix is unproven, not older.
    if (tags.transfer == "arib-std-b67") {
        return absentOr(tags.primaries, {"bt2020"}) && absentOr(tags.matrix, {"bt2020nc"})
                   ? Colour::hlg
                   : Colour::unproven;
    }
    if (!tags.transfer && !tags.primaries && !tags.matrix)
        return shortSide < 720 ? Colour::older : Colour::sdr709;
    if (tags.matrix == "bt470bg" || tags.matrix == "smpte170m")
        return Colour::older;
    // One foreign tag is enough to fail: a PQ transfer ("smpte2084") that gets here is unproven.
    return absentOr(tags.transfer, {"bt709"}) && absentOr(tags.primaries, {"bt709"}) &&
                   absentOr(tags.matrix, {"bt709"})
               ? Colour::sdr709
               : Colour::unproven;
}

// A side of 0 or less becomes 1, so a caller can divide by either side.
Size VideoFacts::displaySize() const {
    return {static_cast<double>(std::max<std::int64_t>(width, 1)),
            static_cast<double>(std::max<std::int64_t>(height, 1))};
}

}  // namespace veltrin
