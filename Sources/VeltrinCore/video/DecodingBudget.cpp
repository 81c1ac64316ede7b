#include "VeltrinCore/video/DecodingBudget.h"

#include <algorithm>

#include "VeltrinCore/base/Saturating.h"
#include "VeltrinCore/video/PlayedPictures.h"

namespace veltrin {

namespace {

using saturating::product;
using saturating::sum;

constexpr double nanosecondsPerSecond = 1e9;

// `weight` of decoding at 8 or 10 bits, as it weighs at `bits`.
std::uint64_t atDepth(std::uint64_t weight, std::uint64_t bits) {
    return bits > 10 ? product(weight, DecodingBudget::pastTenBitsHalves) / 2 : weight;
}

}  // namespace

std::uint64_t DecodingBudget::pictureWeight(const Picture& picture) {
    const auto area = product(picture.width, picture.height);
    // A quarter more for each sample beyond 4:2:0's six in four pixels.
    auto weight = product(product(area, pixelNanoseconds),
                          std::max<std::uint64_t>(picture.samplesPerFourPixels, 6));
    weight /= 6;
    return atDepth(picture.bits > 8 ? product(weight, 3) / 2 : weight, picture.bits);
}

std::uint64_t DecodingBudget::bytesWeight(std::uint64_t bytes, std::uint64_t bits) {
    return atDepth(product(bytes, byteNanoseconds), bits);
}

std::int64_t DecodingBudget::handed(std::uint64_t bytes, bool plays) {
    spent_ = sum(spent_, packetNanoseconds);
    if (!plays) {
        spent_ = sum(spent_, bytesWeight(bytes, deepestBits_));
        return ++handed_;
    }
    waiting_.push_back({++handed_, bytes});
    // A played packet whose picture never came out (the decoder passed over it or merged it
    // into another) earned nothing: its bytes count whole.
    if (waiting_.size() > static_cast<std::size_t>(PlayedPictures::patience)) {
        spent_ = sum(spent_, bytesWeight(waiting_.front().bytes, deepestBits_));
        waiting_.pop_front();
    }
    return handed_;
}

bool DecodingBudget::gaveBack(std::int64_t packet, const Picture& picture) {
    const auto weight = pictureWeight(picture);
    spent_ = sum(spent_, weight);
    deepestBits_ = std::max(deepestBits_, picture.bits);
    const auto played = std::find_if(waiting_.begin(), waiting_.end(),
                                     [packet](const Played& p) { return p.number == packet; });
    if (played == waiting_.end())
        return false;
    const auto free = rawBytes(picture);
    const auto bytes = played->bytes;
    spent_ = sum(spent_, bytesWeight(bytes - std::min(bytes, free), picture.bits));
    earned_ = sum(earned_, product(sum(packetNanoseconds, weight), playedMultiple));
    waiting_.erase(played);
    return true;
}

std::uint64_t DecodingBudget::rawBytes(const Picture& picture) {
    const auto samples =
        product(product(picture.width, picture.height), picture.samplesPerFourPixels) / 4;
    return picture.bits > 8 ? product(samples, 2) : samples;
}

bool DecodingBudget::spent() const {
    return spent_ > sum(fixedNanoseconds, earned_);
}

double DecodingBudget::spentSeconds() const {
    return static_cast<double>(spent_) / nanosecondsPerSecond;
}

double DecodingBudget::allowedSeconds() const {
    return static_cast<double>(sum(fixedNanoseconds, earned_)) / nanosecondsPerSecond;
}

}  // namespace veltrin
