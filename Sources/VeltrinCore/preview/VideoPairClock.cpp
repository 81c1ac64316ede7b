/*
 * Converts each player's media time into the shared position by subtracting that file's start,
 * which the constructor makes finite.
 */
#include "VeltrinCore/preview/VideoPairClock.h"

#include <cmath>

namespace veltrin {

namespace {

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

double position(double mediaTime, double start) {
    double p = mediaTime - start;
    // NaN fails the comparison and gives 0 too. With a start of 0.5, media time 2.0 reads 1.5 and
    // 0.2 reads 0.
    return p >= 0 ? p : 0;
}

}  // namespace

VideoPairClock::VideoPairClock(double originalStart, double copyStart)
    : originalStart_(finiteOrZero(originalStart)), copyStart_(finiteOrZero(copyStart)) {}

double VideoPairClock::positionOfOriginal(double mediaTime) const {
    return position(mediaTime, originalStart_);
}

double VideoPairClock::positionOfCopy(double mediaTime) const {
    return position(mediaTime, copyStart_);
}

}  // namespace veltrin
