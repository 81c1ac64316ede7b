#pragma once

#include <optional>
#include <string>
#include <variant>

#include "VeltrinCore/domain/ImageFormat.h"

namespace veltrin {

// Whether an image of one format may be turned into a copy of another, with the sentences
// that explain a refusal and describe a converted copy.
class ConversionPlan {
  public:
    struct Convert {
        ImageFormat from;
        ImageFormat to;
        bool operator==(const Convert&) const = default;
    };
    struct Refused {
        std::string sentence;
        bool operator==(const Refused&) const = default;
    };
    struct Identity {
        bool operator==(const Identity&) const = default;
    };
    using Case = std::variant<Convert, Refused, Identity>;

    static constexpr const char* pngIsNotATarget =
        "PNG cannot be a target yet. A PNG copy of a photograph is almost always larger than "
        "what you started with.";
    static constexpr const char* heicIsNotATarget =
        "HEIC cannot be a target yet. Choose WebP or AVIF for a copy other people's devices can "
        "open.";
    static constexpr const char* jpegIsNotATarget =
        "JPEG is a target only for HEIC photos. A PNG, WebP or AVIF may hold transparency a JPEG "
        "cannot, and already opens on other people's devices.";
    static constexpr const char* transparentHEICIsNotAJPEG =
        "This HEIC has transparency, which a JPEG can't hold, so no JPEG copy was made.";
    static constexpr const char* grayscaleHEICIsNotAJPEG =
        "Grayscale HEIC files can't be made into JPEG yet, so no JPEG copy was made.";
    static constexpr const char* heicHasNoReferenceDecoder =
        "HEIC files cannot be converted by this build. Veltrin scores every format with that "
        "format's own decoder and cannot find the one for HEIC.";
    static constexpr const char* pdfHasNoImageTarget =
        "A PDF cannot be converted to an image format. Veltrin compresses a PDF as a PDF.";

    explicit ConversionPlan(Case value) : value_(std::move(value)) {}

    // The plan for a source of format `from` asked for a copy in format `to`; the two truth
    // values are measured on the source image.
    static ConversionPlan decide(ImageFormat from, ImageFormat to, bool sourceIsGrayscale,
                                 bool sourceHasAlpha);

    const Case& value() const { return value_; }
    // The sentence of a refused plan; nothing for the other cases.
    std::optional<std::string> refusal() const;

    // The publishing line of a converted copy, such as
    // "WebP copy · Veltrin quality · original preserved".
    static std::string published(ImageFormat target);
    static std::string noSmallerCopy(ImageFormat target);
    // Only a JPEG copy (made from a HEIC photo) may be larger than its source.
    static bool mayGrow(ImageFormat target) { return target == ImageFormat::jpeg; }
    static std::string grayscaleIsNotConvertible(ImageFormat target);

    bool operator==(const ConversionPlan&) const = default;

  private:
    Case value_;
};

}  // namespace veltrin
