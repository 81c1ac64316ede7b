#include "VeltrinCore/video/VideoFacts.h"

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

bool absentOr(const std::optional<std::string>& tag, std::initializer_list<const char*> names) {
    if (!tag)
        return true;
    for (const char* name : names) {
        if (*tag == name)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::int64_t> VideoFacts::rotation(double a, double b, double c, double d) {
    struct Turn {
        double a, b, c, d;
        std::int64_t degrees;
    };
    static constexpr Turn turns[] = {
        {1, 0, 0, 1, 0}, {0, 1, -1, 0, 90}, {-1, 0, 0, -1, 180}, {0, -1, 1, 0, 270}};
    for (const auto& turn : turns) {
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
    if (tags.transfer == "arib-std-b67") {
        return absentOr(tags.primaries, {"bt2020"}) && absentOr(tags.matrix, {"bt2020nc"})
                   ? Colour::hlg
                   : Colour::unproven;
    }
    if (!tags.transfer && !tags.primaries && !tags.matrix)
        return shortSide < 720 ? Colour::older : Colour::sdr709;
    if (tags.matrix == "bt470bg" || tags.matrix == "smpte170m")
        return Colour::older;
    return absentOr(tags.transfer, {"bt709"}) && absentOr(tags.primaries, {"bt709"}) &&
                   absentOr(tags.matrix, {"bt709"})
               ? Colour::sdr709
               : Colour::unproven;
}

Size VideoFacts::displaySize() const {
    return {static_cast<double>(std::max<std::int64_t>(width, 1)),
            static_cast<double>(std::max<std::int64_t>(height, 1))};
}

}  // namespace veltrin
