/*
 * Settles whether an image may be converted from one format to another, and words the outcome. The
 * decision is a plan holding one of three cases: nothing to convert, a conversion, or a refusal
 * with its sentence. Checks run from the formats to the picture's traits, and the first that fails
 * supplies the sentence.
 */
#include "VeltrinCore/domain/ConversionPlan.h"

#include "VeltrinCore/wording/Level.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

ConversionPlan refused(std::string sentence) {
    return ConversionPlan(ConversionPlan::Refused{std::move(sentence)});
}

}  // namespace

ConversionPlan ConversionPlan::decide(ImageFormat from, ImageFormat to, bool sourceIsGrayscale,
                                      bool sourceHasAlpha) {
    // Has to come before the switch: HEIC to HEIC is an identity, though HEIC as a target is
    // refused below.
    if (from == to)
        return ConversionPlan(Identity{});
    switch (to) {
        case ImageFormat::heic:
            return refused(heicIsNotATarget);
        case ImageFormat::jpeg:
            // HEIC is the one source that may become a JPEG.
            if (from != ImageFormat::heic)
                return refused(jpegIsNotATarget);
            // Transparency is tested before grayscale, so a source with both gets the sentence
            // about transparency.
            if (sourceHasAlpha)
                return refused(transparentHEICIsNotAJPEG);
            if (sourceIsGrayscale)
                return refused(grayscaleHEICIsNotAJPEG);
            return ConversionPlan(Convert{from, to});
        case ImageFormat::png:
            return refused(pngIsNotATarget);
        case ImageFormat::webp:
        case ImageFormat::avif:
            break;
    }
    // Both WebP and AVIF hold transparency, so only a grayscale source stands in the way.
    if (sourceIsGrayscale)
        return refused(grayscaleIsNotConvertible(to));
    return ConversionPlan(Convert{from, to});
}

// Empty for an identity as well as for a conversion, so an empty result alone does not mean that
// work is to be done.
std::optional<std::string> ConversionPlan::refusal() const {
    if (const auto* refusedPlan = std::get_if<Refused>(&value_))
        return refusedPlan->sentence;
    return std::nullopt;
}

// Joins the format's title, a remark for JPEG alone and the shared message with " · ". The remark
// repeats the text of reason(Alternative::jpeg), so change both together.
std::string ConversionPlan::published(ImageFormat target) {
    std::string line(title(target));
    line += " copy · ";
    if (target == ImageFormat::jpeg)
        line += "opens everywhere · ";
    return line + Level::publishedMessage;
}

std::string ConversionPlan::noSmallerCopy(ImageFormat target) {
    return std::string(title(target)) +
           " copy came out no smaller than the original. Your file is kept as it is.";
}

std::string ConversionPlan::grayscaleIsNotConvertible(ImageFormat target) {
    return Refusals::grayscaleNotConvertible(title(target));
}

}  // namespace veltrin
