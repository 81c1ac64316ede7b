#pragma once

#include <filesystem>

#include "VeltrinMedia/image/ImageSource.h"

namespace veltrin {

// The preview long edge the application shows beside each job.
inline constexpr int previewLongEdge = 400;

// Writes the first image of `source`, turned upright and reduced so its long edge is at most
// `longEdge`, as a one-image PNG at `to` in the image's own colours. A preview is a courtesy:
// when it cannot be made nothing is written and nothing is reported, the job's time running out
// while it decodes (DecodeDeadline::Stopped) included, so a copy that passed every check is
// never lost for its preview. Never throws.
void thumbnail(const ImageSource& source, const std::filesystem::path& to,
               int longEdge = previewLongEdge);

// The same for the image file at `image`; a file that cannot be opened gets no preview either.
// Never throws.
void thumbnail(const std::filesystem::path& image, const std::filesystem::path& to);

}  // namespace veltrin
