/*
 * Holds two fixed sets of worker limits and picks one by the source's name. Each set is built on
 * first use and lives until the program ends, so callers may keep the reference.
 */
#include "VeltrinCore/protocol/WorkLimits.h"

#include "VeltrinCore/video/VideoShare.h"

namespace veltrin {

const WorkLimits& WorkLimits::standard() {
    static const WorkLimits limits{
        120, 2'000'000'000, 600'000'000,
        "This file took more than two minutes, so Veltrin stopped and left it as it is."};
    return limits;
}

const WorkLimits& WorkLimits::video() {
    static const WorkLimits limits{
        10'800, 2'000'000'000, 600'000'000,
        "This video took more than three hours, so Veltrin stopped and left it as it is."};
    return limits;
}

const WorkLimits& WorkLimits::forSourceName(std::optional<std::string_view> sourceName) {
    return VideoShare::isVideoName(sourceName) ? video() : standard();
}

}  // namespace veltrin
