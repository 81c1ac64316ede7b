/*
 * Words the notice about lost HDR highlights and scores how well a copy keeps them. agreement
 * takes the brightest channel of each pixel, divides HDR by SDR to get a gain for source and copy,
 * and averages the per-pixel scores from term. The functions keep no state between calls.
 */
#include "VeltrinCore/containers/HDRGainMap.h"

#include <algorithm>
#include <cstddef>

#include "VeltrinCore/wording/Level.h"

namespace veltrin::HDRGainMap {

namespace {

float brightestChannel(std::span<const float> rendition, std::size_t pixel) {
    return std::max({rendition[pixel], rendition[pixel + 1], rendition[pixel + 2]});
}

std::string withoutOriginalPreserved(std::string message) {
    constexpr std::string_view ending = " · original preserved";
    // Searching again from the same position also catches an ending that moves up to it after the
    // erase.
    for (auto at = message.find(ending); at != std::string::npos; at = message.find(ending, at))
        message.erase(at, ending.size());
    return message;
}

// The copy's share of the source's gain at one pixel: 0 when the copy has no gain there.
double term(float sourceGain, std::optional<float> copyGain) {
    // Written as a negation so that a NaN gain also scores 0.
    if (!copyGain || !(*copyGain > 0))
        return 0;
    // Equal gains agree fully even where the ratio itself is undefined (both infinite).
    if (*copyGain == sourceGain)
        return 1;
    // Smaller over larger punishes both directions alike: against a source gain of 4, copy gains
    // of 2 and 8 both score 0.5.
    return std::min(sourceGain, *copyGain) / std::max(sourceGain, *copyGain);
}

}  // namespace

std::string notKept(ImageFormat format) {
    return "Bright HDR highlights aren't kept in the " + std::string(title(format));
}

std::string publishedWithoutHDR(ImageFormat target) {
    std::string sentence = std::string(title(target)) + " copy · ";
    if (target == ImageFormat::jpeg)
        sentence += "opens everywhere · ";
    return sentence + notKept(target) + " · " + withoutOriginalPreserved(Level::publishedMessage);
}

std::optional<double> agreement(const Renditions& renditions) {
    const auto n = renditions.sourceSDR.size();
    if (n == 0 || n % 4 != 0 || renditions.sourceHDR.size() != n ||
        renditions.copySDR.size() != n || renditions.copyHDR.size() != n)
        return std::nullopt;
    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t pixel = 0; pixel < n; pixel += 4) {
        const float source = brightestChannel(renditions.sourceSDR, pixel);
        // The negated comparison skips NaN too, as does the one for the gain below.
        if (!(source > darkest))
            continue;
        const float sourceGain = brightestChannel(renditions.sourceHDR, pixel) / source;
        if (!(sourceGain > lift))
            continue;
        // Stays empty when the copy is too dark to divide by. The pixel still counts, with a score
        // of 0, whereas a dark source pixel is left out altogether.
        std::optional<float> copyGain;
        if (const float copy = brightestChannel(renditions.copySDR, pixel); copy > darkest)
            copyGain = brightestChannel(renditions.copyHDR, pixel) / copy;
        sum += term(sourceGain, copyGain);
        ++counted;
    }
    // Without a lifted pixel the mean would be 0 / 0.
    if (counted == 0)
        return std::nullopt;
    return sum / static_cast<double>(counted);
}

}  // namespace veltrin::HDRGainMap
