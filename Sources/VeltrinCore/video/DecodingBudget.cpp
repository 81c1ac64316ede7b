/*
 * Adds up an estimated cost, in nanoseconds, for packets decoded again and compares it with an
 * allowance fixed at construction. gaveBack keeps the greatest bit depth and picture weight
 * reported so far, and handed charges by those two, so what a repeated packet costs depends on the
 * pictures given back before it.
 */
#include "VeltrinCore/video/DecodingBudget.h"

#include <algorithm>

#include "VeltrinCore/base/Saturating.h"

namespace veltrin {

namespace {

using saturating::product;
using saturating::sum;

constexpr double nanosecondsPerSecond = 1e9;

// `weight` of decoding at 8 or 10 bits, as it weighs at `bits`.
std::uint64_t atDepth(std::uint64_t weight, std::uint64_t bits) {
    // Multiplying before halving keeps the factor of 2.5 in integers: a weight of 100 at 12 bits
    // becomes 100 * 5 / 2 = 250.
    return bits > 10 ? product(weight, DecodingBudget::pastTenBitsHalves) / 2 : weight;
}

}  // namespace

std::uint64_t DecodingBudget::pictureWeight(const Picture& picture) {
    const auto area = product(picture.width, picture.height);
    // A quarter more for each sample beyond 4:2:0's six in four pixels.
    auto weight = product(product(area, pixelNanoseconds),
                          std::max<std::uint64_t>(picture.samplesPerFourPixels, 6));
    weight /= 6;
    // The two factors stack: 10 bits weigh 1.5 times as much as 8, and 12 bits 1.5 * 2.5 = 3.75
    // times.
    return atDepth(picture.bits > 8 ? product(weight, 3) / 2 : weight, picture.bits);
}

std::uint64_t DecodingBudget::onceWeight(std::uint64_t packets, std::uint64_t bytes,
                                         const Picture& coded) {
    const auto each = sum(packetNanoseconds, pictureWeight(coded) / cheapestPictureShare);
    return sum(product(packets, each), atDepth(product(bytes, byteNanoseconds), coded.bits));
}

DecodingBudget::DecodingBudget(std::uint64_t once) : allowed_(sum(allowedNanoseconds, once)) {}

void DecodingBudget::handed(std::uint64_t bytes, unsigned decodedBefore) {
    // With five free decodes, counts 0 to 4 return here and the sixth decode is the first one
    // charged.
    if (decodedBefore < freeDecodes)
        return;
    const auto bytesWeight = atDepth(product(bytes, byteNanoseconds), deepestBits_);
    spent_ = sum(spent_, sum(sum(packetNanoseconds, bytesWeight), heaviest_));
}

void DecodingBudget::gaveBack(const Picture& picture) {
    deepestBits_ = std::max(deepestBits_, picture.bits);
    heaviest_ = std::max(heaviest_, pictureWeight(picture));
}

bool DecodingBudget::spent() const {
    return spent_ > allowed_;
}

double DecodingBudget::spentSeconds() const {
    return static_cast<double>(spent_) / nanosecondsPerSecond;
}

double DecodingBudget::allowedSeconds() const {
    return static_cast<double>(allowed_) / nanosecondsPerSecond;
}

}  // namespace veltrin
