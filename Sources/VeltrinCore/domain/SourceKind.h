#pragma once

#include <optional>
#include <string_view>

#include "VeltrinCore/domain/ImageFormat.h"

namespace veltrin {

// The kind of a file by its name: an image of a format, a PDF, a video, or anything else.
struct SourceKind {
    enum class Case { image, pdf, video, other };

    Case kind = Case::other;
    std::optional<ImageFormat> format;  // set exactly for an image

    static SourceKind image(ImageFormat format) { return {Case::image, format}; }
    static SourceKind pdf() { return {Case::pdf, std::nullopt}; }
    static SourceKind video() { return {Case::video, std::nullopt}; }
    static SourceKind other() { return {Case::other, std::nullopt}; }

    // Classifies `artifact` when given (a job with a copy goes by its copy's name), otherwise
    // `sourceName`, by the lower-cased extension of the name.
    static SourceKind classify(std::string_view sourceName,
                               std::optional<std::string_view> artifact);

    bool operator==(const SourceKind&) const = default;
};

}  // namespace veltrin
