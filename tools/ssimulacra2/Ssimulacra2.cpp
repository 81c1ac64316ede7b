#include "ssimulacra2/Ssimulacra2.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ssimulacra2/JudgeError.h"
#include "ssimulacra2/LinearImage.h"
#include "ssimulacra2/RecursiveGaussian.h"

namespace veltrin::ssimulacra2 {
namespace {

constexpr size_t kScales = 6;
constexpr double kSigma = 1.5;

// The tuned weight of each norm, by channel and then scale (0 is full size). Each scale takes
// two lines: the 1-norms of the SSIM, artifact and detail-lost maps, then their 4-norms.
// clang-format off
constexpr double kWeights[108] = {
    // X, scales 0 to 5
    0.0, 0.0007376606707406586, 0.0,
    0.0, 0.0007793481682867309, 0.0,
    0.0, 0.0004371155730107379, 0.0,
    1.1041726426657346, 0.00066284834129271, 0.00015231632783718752,
    0.0, 0.0016406437456599754, 0.0,
    1.8422455520539298, 11.441172603757666, 0.0,
    0.0007989109436015163, 0.000176816438078653, 0.0,
    1.8787594979546387, 10.94906990605142, 0.0,
    0.0007289346991508072, 0.9677937080626833, 0.0,
    0.00014003424285435884, 0.9981766977854967, 0.00031949755934435053,
    0.0004550992113792063, 0.0, 0.0,
    0.0013648766163243398, 0.0, 0.0,
    // Y, scales 0 to 5
    0.0, 0.0, 0.0,
    7.466890328078848, 0.0, 17.445833984131262,
    0.0006235601634041466, 0.0, 0.0,
    6.683678146179332, 0.00037724407979611296, 1.027889937768264,
    225.20515300849274, 0.0, 0.0,
    19.213238186143016, 0.0011401524586618361, 0.001237755635509985,
    176.39317598450694, 0.0, 0.0,
    24.43300999870476, 0.28520802612117757, 0.0004485436923833408,
    0.0, 0.0, 0.0,
    34.77906344483772, 44.835625328877896, 0.0,
    0.0, 0.0, 0.0,
    0.0, 0.0, 0.0,
    // B, scales 0 to 5
    0.0, 0.0008680556573291698, 0.0,
    0.0, 0.0, 0.0,
    0.0, 0.0005313191874358747, 0.0,
    0.00016533814161379112, 0.0, 0.0,
    0.0, 0.0, 0.0,
    0.0004179171803251336, 0.0017290828234722833, 0.0,
    0.0020827005846636437, 0.0, 0.0,
    8.826982764996862, 23.19243343998926, 0.0,
    95.1080498811086, 0.9863978034400682, 0.9834382792465353,
    0.0012286405048278493, 171.2667255897307, 0.9807858872435379,
    0.0, 0.0, 0.0,
    0.0005130064588990679, 0.0, 0.00010854057858411537,
};
// clang-format on

// Compositing backgrounds for images with alpha, as sRGB-encoded values.
constexpr float kDarkBackground = 0.1f;
constexpr float kLightBackground = 0.9f;

// The measures of every scale of the images composited over `background`.
std::vector<ScaleMeasures> measureScales(const PixelImage& reference, const PixelImage& distorted,
                                         float background) {
    static const RecursiveGaussian blur(kSigma);
    const LinearRows referencePixels(reference, background);
    const LinearRows distortedPixels(distorted, background);
    const auto pixelRows = [](const LinearRows& pixels) {
        return ScaleRows{pixels.width(), pixels.height(),
                         [&pixels](size_t y, float* red, float* green, float* blue) {
                             pixels.row(y, red, green, blue);
                         }};
    };
    return measureScales(pixelRows(referencePixels), pixelRows(distortedPixels), blur, kScales,
                         kSmallestSide);
}

std::string sizeText(const PixelImage& image) {
    return std::to_string(image.width) + "×" + std::to_string(image.height);
}

}  // namespace

double scoreOf(const std::vector<ScaleMeasures>& scales) {
    double sum = 0;
    // Each channel's weights are read at their own scales. (The published tool reads the table
    // without gaps, so an image with fewer than six scales, a side under 225 pixels, has its
    // channels weighed with other channels' and scales' weights; we keep them apart.)
    for (size_t channel = 0; channel < 3; ++channel) {
        for (size_t scale = 0; scale < scales.size(); ++scale) {
            const ChannelMeasures& m = scales[scale][channel];
            const double* w = kWeights + channel * kScales * 6 + scale * 6;
            for (size_t n = 0; n < 2; ++n, w += 3) {
                sum += w[0] * std::abs(m.ssim[n]);
                sum += w[1] * std::abs(m.artifact[n]);
                sum += w[2] * std::abs(m.detailLost[n]);
            }
        }
    }
    // The published mapping of the weighted sum onto the subjective 0...100 scale.
    const double x = sum * 0.9562382616834844;
    const double y =
        2.326765642916932 * x - 0.020884521182843837 * x * x + 6.248496625763138e-05 * x * x * x;
    return y > 0 ? 100.0 - 10.0 * std::pow(y, 0.6276336467831387) : 100.0;
}

double ssimulacra2(PixelImage reference, PixelImage distorted) {
    if (reference.width != distorted.width || reference.height != distorted.height) {
        throw JudgeError("The images have different sizes (" + sizeText(reference) + " and " +
                         sizeText(distorted) + ").");
    }
    if (reference.width < kSmallestSide || reference.height < kSmallestSide) {
        throw JudgeError("The images are too small to compare (" + sizeText(reference) +
                         "; at least 8×8 is needed).");
    }
    if (reference.hasAlpha() || distorted.hasAlpha()) {
        return std::min(scoreOf(measureScales(reference, distorted, kDarkBackground)),
                        scoreOf(measureScales(reference, distorted, kLightBackground)));
    }
    return scoreOf(measureScales(reference, distorted, kDarkBackground));
}

}  // namespace veltrin::ssimulacra2
