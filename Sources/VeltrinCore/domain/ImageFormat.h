#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// The still-image formats Veltrin reads and writes.
enum class ImageFormat { png, jpeg, webp, avif, heic };

// Every format, in the order png, jpeg, webp, avif, heic.
inline constexpr std::array<ImageFormat, 5> allImageFormats{
    ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp, ImageFormat::avif, ImageFormat::heic};

// The generic HEIF type identifier, which is no format's own `uti`.
inline constexpr std::string_view heifUTI = "public.heif";

// The raw value used in the worker protocol: "png", "jpeg", "webp", "avif", "heic".
std::string_view rawValue(ImageFormat format);
std::optional<ImageFormat> imageFormatFromRawValue(std::string_view raw);

// The name users read in sentences: "PNG", "JPEG", "WebP", "AVIF", "HEIC".
std::string_view title(ImageFormat format);
// The system type identifier, such as "public.png" or "org.webmproject.webp".
std::string_view uti(ImageFormat format);
// The extension of a file written in this format, without the dot ("jpg" for JPEG).
std::string_view fileExtension(ImageFormat format);
// Largest width × height accepted as a source or a conversion target.
std::int64_t pixelCeiling(ImageFormat format);
// The pixel ceiling in millions of pixels, for sentences.
std::int64_t megapixelCeiling(ImageFormat format);
// Longest side a file of the format can hold (WebP 16383, AVIF 32768; the pixel ceiling for
// the others, so it never binds first).
std::int64_t sideCeiling(ImageFormat format);

// The format of a file by its extension (without the dot), whatever its letter case: "png",
// "jpg"/"jpeg", "webp", "avif", "heic"/"heif". Anything else gives nothing.
std::optional<ImageFormat> imageFormatFromFileExtension(std::string_view extension);

// The format a system type identifier names, compared exactly. The generic HEIF identifier
// counts as HEIC only when the file's container declares HEVC as its only coding:
// `heifCodesOnlyHEVC` is that answer, or nothing when no container could be read.
std::optional<ImageFormat> imageFormatFromUTI(std::string_view identifier,
                                              std::optional<bool> heifCodesOnlyHEVC);

}  // namespace veltrin
