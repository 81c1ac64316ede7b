/*
 * Decides which extra copy to offer once a job has finished, and maps each choice to its stored
 * name, label and target format. The offer goes by job state first, then by kind of source, then
 * by image format. Only PNG needs more than that, so its rules on route and sizes sit in a helper
 * of their own.
 */
#include "VeltrinCore/domain/Alternative.h"

#include "VeltrinCore/base/RawValues.h"

namespace veltrin {

namespace {

// Read in both directions, so each name must stay unique and must match what was written earlier.
constexpr raw_values::Table<Alternative, 3> rawValues{{
    {Alternative::webp, "webp"},
    {Alternative::jpeg, "jpeg"},
    {Alternative::keepEditing, "keepEditing"},
}};

constexpr raw_values::Table<Alternative, 3> titles{{
    {Alternative::webp, "As WebP"},
    {Alternative::jpeg, "As JPEG"},
    {Alternative::keepEditing, "Keep Illustrator editing"},
}};

std::vector<Alternative> pngOffer(std::optional<PNGRoute> route, std::int64_t originalBytes,
                                  std::int64_t resultBytes, bool grayscale) {
    // ConversionPlan::decide refuses a WebP from a grayscale source, so none is offered.
    if (grayscale)
        return {};
    // Without two positive sizes there is no ratio to judge, and zero original bytes would be a
    // divisor; the WebP is offered anyway.
    if (originalBytes < 1 || resultBytes < 1)
        return {Alternative::webp};
    // A lossy route earns the offer however much it saved, so it is tested before the ratio.
    if (route && isLossy(*route))
        return {Alternative::webp};
    const double ratio = static_cast<double>(resultBytes) / static_cast<double>(originalBytes);
    // A copy of 80 bytes from 100 gives 0.8 and gets the offer; exactly 0.75 does not.
    if (ratio > disappointingRatio)
        return {Alternative::webp};
    return {};
}

}  // namespace

std::string_view rawValue(Alternative alternative) {
    return raw_values::rawOf(rawValues, alternative);
}

std::optional<Alternative> alternativeFromRawValue(std::string_view raw) {
    return raw_values::valueOf(rawValues, raw);
}

std::string_view title(Alternative alternative) {
    return raw_values::rawOf(titles, alternative);
}

std::optional<std::string_view> reason(Alternative alternative) {
    if (alternative == Alternative::jpeg)
        return "opens everywhere";
    return std::nullopt;
}

// The switch has no default, so compilers can warn when a new alternative is left unhandled.
std::optional<ImageFormat> target(Alternative alternative) {
    switch (alternative) {
        case Alternative::webp:
            return ImageFormat::webp;
        case Alternative::jpeg:
            return ImageFormat::jpeg;
        case Alternative::keepEditing:
            break;
    }
    return std::nullopt;
}

bool preservesEditingData(Alternative alternative) {
    return alternative == Alternative::keepEditing;
}

bool competesOnSize(Alternative alternative) {
    return alternative == Alternative::webp;
}

std::vector<Alternative> offeredAlternatives(const SourceKind& kind, std::optional<PNGRoute> route,
                                             std::int64_t originalBytes, std::int64_t resultBytes,
                                             JobState state, bool sharingCopy, bool grayscale) {
    // Both finished states pass: a file left unchanged may still be worth having in another
    // format.
    if (state != JobState::ready && state != JobState::unchanged)
        return {};
    switch (kind.kind) {
        case SourceKind::Case::video:
        case SourceKind::Case::other:
            return {};
        case SourceKind::Case::pdf:
            // An unchanged PDF has no sharing copy to pair with the editing one.
            if (state == JobState::ready && sharingCopy)
                return {Alternative::keepEditing};
            return {};
        case SourceKind::Case::image:
            break;
    }
    // Neither sizes nor the grayscale flag matter for this offer.
    if (kind.format == ImageFormat::heic)
        return {Alternative::jpeg};
    if (kind.format == ImageFormat::png)
        return pngOffer(route, originalBytes, resultBytes, grayscale);
    return {};
}

}  // namespace veltrin
