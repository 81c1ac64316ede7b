/*
 * Answers page count, size and drawing requests by opening a PDFRenderer for each and turning
 * failures into empty results or a count of 0. Requests for one page pass through openedWithPage,
 * which checks the index first. The fitted drawing chains the other two: it takes the largest
 * allowed size, scales it down and draws the whole page at that size, so it opens the document
 * twice.
 */
#include "VeltrinMedia/pdf/PDFRender.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "VeltrinCore/preview/PreviewComparison.h"
#include "VeltrinMedia/pdf/PDFRenderer.h"

namespace veltrin::PDFRender {

namespace {

std::optional<PDFRenderer> openedWithPage(const std::filesystem::path& document, int index) {
    auto renderer = PDFRenderer::open(document);
    if (!renderer || index < 0 || index >= renderer->pageCount())
        return std::nullopt;
    return renderer;
}

// A 612 × 792 page at a long edge of 396 has scale 0.5 and gives 306 × 396. The negated
// comparisons also reject NaN.
std::optional<Size> sizeOf(const PDFRenderer& renderer, int index, int longEdge) {
    const auto [width, height] = renderer.size(index);
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    const double scale = longEdge / std::max(width, height);
    return Size{std::max(std::floor(width * scale), 1.0),
                std::max(std::floor(height * scale), 1.0)};
}

}  // namespace

int pageCount(const std::vector<std::filesystem::path>& documents) {
    std::optional<int> fewest;
    for (const auto& document : documents) {
        const auto renderer = PDFRenderer::open(document);
        const int count = renderer ? renderer->pageCount() : 0;
        // The first count stands in for the missing minimum; an unopenable document counts 0,
        // which no later one can raise.
        fewest = std::min(fewest.value_or(count), count);
    }
    return fewest.value_or(0);
}

std::optional<Size> size(const std::filesystem::path& document, int index, int longEdge) {
    const auto renderer = openedWithPage(document, index);
    return renderer ? sizeOf(*renderer, index, longEdge) : std::nullopt;
}

std::optional<PixelBuffer> page(const std::filesystem::path& document, int index, Size size,
                                const Rect& region) {
    const auto whole = region.integral();
    const auto renderer = openedWithPage(document, index);
    // The size at long edge 1 is not used; it only tells whether the page has an area.
    if (!renderer || whole.isEmpty() || !sizeOf(*renderer, index, 1))
        return std::nullopt;
    try {
        return renderer->renderRegion(
            index, size.width, size.height,
            {static_cast<int>(whole.minX()), static_cast<int>(whole.minY()),
             static_cast<int>(whole.width()), static_cast<int>(whole.height())});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PixelBuffer> fitted(const std::filesystem::path& document, int index, Size fit) {
    const auto full = size(document, index, PreviewComparison::pdfPageLongEdge);
    if (!full)
        return std::nullopt;
    // The 1.0 stops enlargement: a full size of 1854 × 2400 fitted into 927 × 2000 takes min(0.5,
    // 0.83, 1) and is drawn 927 × 1200.
    const double scale = std::min({fit.width / full->width, fit.height / full->height, 1.0});
    const Size drawn{std::max(std::floor(scale * full->width), 1.0),
                     std::max(std::floor(scale * full->height), 1.0)};
    return page(document, index, drawn, Rect::bounds(drawn));
}

}  // namespace veltrin::PDFRender
