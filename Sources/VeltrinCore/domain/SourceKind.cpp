/*
 * Sorts a file name into a kind by its extension, trying PDF, then video, then the image formats,
 * with other as the fallback.
 */
#include "VeltrinCore/domain/SourceKind.h"

#include "VeltrinCore/base/PathNames.h"
#include "VeltrinCore/video/VideoShare.h"

namespace veltrin {

SourceKind SourceKind::classify(std::string_view sourceName,
                                std::optional<std::string_view> artifact) {
    // The artifact's name replaces the source's entirely: photo.png with the artifact photo.webp
    // is looked up as webp.
    const auto extension = PathNames::lowercasedExtension(artifact.value_or(sourceName));
    if (extension == "pdf")
        return pdf();
    if (VideoShare::extensions().contains(extension))
        return video();
    if (auto format = imageFormatFromFileExtension(extension))
        return image(*format);
    return other();
}

}  // namespace veltrin
