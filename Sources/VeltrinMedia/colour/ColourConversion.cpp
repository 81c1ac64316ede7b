/*
 * Converts RGBA pixels to sRGB through lcms2. drawnInSRGB() decides whether a profile can be used
 * and hands RGB and gray ones to toSRGB(), which describes the source layout with inputFormat(),
 * runs the transform and ends with copyAlpha(). That order matters: the transform writes colour
 * alone, so the result has no proper alpha until the last step.
 */
#include "VeltrinMedia/colour/ColourConversion.h"

#include <lcms2.h>

#include <cassert>
#include <cstring>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/ImageIOError.h"

namespace veltrin::ColourConversion {

namespace {

// The pixels hold four samples whatever the profile, so colour and extra channels must add up to
// 4: gray reads 1 and skips 3, RGB reads 3 and skips 1. Another sum would make lcms2 drift out of
// step with the pixels.
cmsUInt32Number inputFormat(const ColourProfile& source, int bytesPerSample) {
    auto bytes = static_cast<cmsUInt32Number>(bytesPerSample);
    if (source.model() == ColourModel::gray)
        return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | EXTRA_SH(3) | BYTES_SH(bytes);
    if (source.model() == ColourModel::rgb)
        return COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | EXTRA_SH(1) | BYTES_SH(bytes);
    throw VeltrinError(FailureKind::internal, ImageIOError::colours);
}

// Frees the lcms2 handle on every way out of toSRGB(), exceptions included. A copy of this struct
// would delete the same handle twice.
struct Transform {
    cmsHTRANSFORM handle;
    ~Transform() {
        if (handle)
            cmsDeleteTransform(handle);
    }
};

// lcms2 copies extra channels only between layouts with as many of them, which a gray source
// read from RGBA does not have; alpha is copied here for every source alike.
void copyAlpha(const PixelBuffer& from, PixelBuffer& to) {
    // Alpha is first brought to the output's sample size, so one offset fits both buffers.
    auto wide = withSampleSize(from, to.bytesPerSample);
    std::size_t sample = static_cast<std::size_t>(to.bytesPerSample);
    // Alpha is the fourth sample: at 2 bytes a sample the walk starts at byte 6 and steps by 8.
    for (std::size_t at = 3 * sample; at < to.bytes.size(); at += 4 * sample)
        std::memcpy(&to.bytes[at], &wide.bytes[at], sample);
}

}  // namespace

PixelBuffer toSRGB(const PixelBuffer& rgba, const ColourProfile& source, int outputBytesPerSample) {
    assert(rgba.channels == 4);
    auto sRGB = ColourProfile::sRGB();
    cmsUInt32Number output = outputBytesPerSample == 2 ? TYPE_RGBA_16 : TYPE_RGBA_8;
    Transform transform{cmsCreateTransform(source.handle(),
                                           inputFormat(source, rgba.bytesPerSample), sRGB.handle(),
                                           output, INTENT_RELATIVE_COLORIMETRIC, 0)};
    if (!transform.handle)
        throw VeltrinError(FailureKind::internal, ImageIOError::colours);
    auto result = PixelBuffer::make(rgba.width, rgba.height, 4, outputBytesPerSample);
    cmsDoTransformLineStride(transform.handle, rgba.bytes.data(), result.bytes.data(),
                             static_cast<cmsUInt32Number>(rgba.width),
                             static_cast<cmsUInt32Number>(rgba.height),
                             static_cast<cmsUInt32Number>(rgba.rowBytes()),
                             static_cast<cmsUInt32Number>(result.rowBytes()), 0, 0);
    copyAlpha(rgba, result);
    return result;
}

PixelBuffer drawnInSRGB(const PixelBuffer& rgba, const std::string& iccProfile) {
    assert(rgba.channels == 4);
    auto profile = iccProfile.empty() ? std::nullopt : ColourProfile::fromICC(iccProfile);
    auto model = profile ? profile->model() : std::nullopt;
    // An absent profile leaves the model empty, which matches neither case, so the pixels just
    // change depth.
    if (model == ColourModel::rgb || model == ColourModel::gray)
        return toSRGB(rgba, *profile, 1);
    return withSampleSize(rgba, 1);
}

}  // namespace veltrin::ColourConversion
