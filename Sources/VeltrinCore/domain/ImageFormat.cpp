/*
 * Looks up the fixed facts of each image format and finds a format from a raw value, a file
 * extension or a type identifier. One table holds names and size limits, read by position; two
 * smaller tables pair formats with strings for the raw value and extension lookups. Text that
 * matches no row gives nothing rather than a default format.
 */
#include "VeltrinCore/domain/ImageFormat.h"

#include <algorithm>
#include <cctype>

#include "VeltrinCore/base/RawValues.h"

namespace veltrin {

namespace {

struct Facts {
    ImageFormat format;
    std::string_view raw;
    std::string_view title;
    std::string_view uti;
    std::string_view fileExtension;
    std::int64_t megapixelCeiling;
    std::optional<std::int64_t> sideCeiling;  // none: the pixel ceiling
};

// Rows must stand in the declared order of ImageFormat, because factsOf uses the enum value as the
// index. A row out of place would give one format the names and limits of another.
constexpr std::array<Facts, 5> facts{{
    {ImageFormat::png, "png", "PNG", "public.png", "png", 40, std::nullopt},
    {ImageFormat::jpeg, "jpeg", "JPEG", "public.jpeg", "jpg", 40, std::nullopt},
    {ImageFormat::webp, "webp", "WebP", "org.webmproject.webp", "webp", 40, 16'383},
    {ImageFormat::avif, "avif", "AVIF", "public.avif", "avif", 40, 32'768},
    {ImageFormat::heic, "heic", "HEIC", "public.heic", "heic", 120, std::nullopt},
}};

constexpr raw_values::Table<ImageFormat, 5> rawValues{{
    {ImageFormat::png, "png"},
    {ImageFormat::jpeg, "jpeg"},
    {ImageFormat::webp, "webp"},
    {ImageFormat::avif, "avif"},
    {ImageFormat::heic, "heic"},
}};

constexpr raw_values::Table<ImageFormat, 7> extensions{{
    {ImageFormat::png, "png"},
    {ImageFormat::jpeg, "jpg"},
    {ImageFormat::jpeg, "jpeg"},
    {ImageFormat::webp, "webp"},
    {ImageFormat::avif, "avif"},
    {ImageFormat::heic, "heic"},
    {ImageFormat::heic, "heif"},
}};

const Facts& factsOf(ImageFormat format) {
    return facts[static_cast<std::size_t>(format)];
}

}  // namespace

std::string_view rawValue(ImageFormat format) {
    return raw_values::rawOf(rawValues, format);
}

std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw) {
    return raw_values::valueOf(rawValues, raw);
}

std::string_view title(ImageFormat format) {
    return factsOf(format).title;
}

std::string_view uti(ImageFormat format) {
    return factsOf(format).uti;
}

std::string_view fileExtension(ImageFormat format) {
    return factsOf(format).fileExtension;
}

std::int64_t pixelCeiling(ImageFormat format) {
    return megapixelCeiling(format) * 1'000'000;
}

std::int64_t megapixelCeiling(ImageFormat format) {
    return factsOf(format).megapixelCeiling;
}

std::int64_t sideCeiling(ImageFormat format) {
    // WebP gives its own 16383; PNG has no side limit, so it gives 40 × 1,000,000 = 40,000,000.
    return factsOf(format).sideCeiling.value_or(pixelCeiling(format));
}

std::optional<ImageFormat> imageFormatFromFileExtension(std::string_view extension) {
    std::string lowered(extension);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be where char is signed. "JPG" becomes "jpg" and finds JPEG.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return raw_values::valueOf(extensions, lowered);
}

std::optional<ImageFormat> imageFormatFromUTI(std::string_view identifier,
                                              std::optional<bool> heifCodesOnlyHEVC) {
    // No row of the table carries the generic identifier, so it is settled here. An unknown coding
    // counts the same as a mixed one: no format.
    if (identifier == heifUTI) {
        if (heifCodesOnlyHEVC.value_or(false))
            return ImageFormat::heic;
        return std::nullopt;
    }
    for (const auto& format : facts) {
        if (format.uti == identifier)
            return format.format;
    }
    return std::nullopt;
}

}  // namespace veltrin
