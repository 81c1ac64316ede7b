#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "VeltrinCore/preview/Rect.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::PDFRender {

// The comparison's PDF pages, drawn by the same renderer as the PDF job's own previews: the
// media box turned by the page's rotation, on white, in sRGB. Every function opens the
// document again, keeps nothing, and gives nothing instead of failing (a document that cannot
// be opened, a page that does not exist, a page or region without area). Not for two threads
// at once on one document; the application runs them one at a time.

// The smallest page count among the documents; 0 when one cannot be opened or there are none.
int pageCount(const std::vector<std::filesystem::path>& documents);

// The page's pixel size when its long edge is `longEdge`: small pages are enlarged as large
// ones are reduced, each side rounded down and at least 1.
std::optional<Size> size(const std::filesystem::path& document, int index, int longEdge);

// The part `region` (made whole) of the page drawn at pixel size `size`, white outside it.
std::optional<PixelBuffer> page(const std::filesystem::path& document, int index, Size size,
                                const Rect& region);

// The whole page fitted into `fit`, never larger than its size at a long edge of 2400 pixels.
std::optional<PixelBuffer> fitted(const std::filesystem::path& document, int index, Size fit);

}  // namespace veltrin::PDFRender
