#include "Veltrin/preview/PreviewRenderer.h"

#include "Veltrin/preview/PreviewImage.h"
#include "VeltrinCore/preview/Loupe.h"
#include "VeltrinCore/preview/PreviewComparison.h"
#include "VeltrinMedia/pdf/PDFRender.h"

namespace veltrin {

namespace {

bool cancelled(const Cancellation& cancellation) {
    return cancellation && cancellation->load();
}

std::optional<QImage> fittedPage(const std::filesystem::path& document, int index, Size fit) {
    auto pixels = PDFRender::fitted(document, index, fit);
    if (!pixels)
        return std::nullopt;
    return PreviewImage::fromPixels(*pixels);
}

std::optional<QImage> cropOf(const Rect& rect, Size pixelSize, const LoupeSource& source) {
    return source.crop(Loupe::rect(rect, pixelSize, source.displaySize()));
}

}  // namespace

PreviewRenderer::PreviewRenderer() = default;

PreviewRenderer& PreviewRenderer::shared() {
    static auto* renderer = new PreviewRenderer;
    return *renderer;
}

int PreviewRenderer::pageCount(const std::vector<std::filesystem::path>& documents) {
    return PDFRender::pageCount(documents);
}

std::optional<PreviewRenderer::Pages> PreviewRenderer::pages(
    int index, const std::filesystem::path& original, const std::filesystem::path& compressed,
    Size fit, const Cancellation& cancellation) {
    if (cancelled(cancellation))
        return std::nullopt;
    auto first = fittedPage(original, index, fit);
    if (!first || cancelled(cancellation))
        return std::nullopt;
    auto second = fittedPage(compressed, index, fit);
    if (!second)
        return std::nullopt;
    const int longEdge = PreviewComparison::pdfPageLongEdge;
    const auto originalSize = PDFRender::size(original, index, longEdge);
    const auto compressedSize = PDFRender::size(compressed, index, longEdge);
    if (!originalSize || !compressedSize)
        return std::nullopt;
    return Pages{std::move(*first), std::move(*second),
                 LoupeSource::pdfPage(original, index, *originalSize),
                 LoupeSource::pdfPage(compressed, index, *compressedSize)};
}

std::optional<PreviewRenderer::Crops> PreviewRenderer::crops(const Rect& rect, Size pixelSize,
                                                             const LoupeSource& original,
                                                             const LoupeSource& compressed,
                                                             const Cancellation& cancellation) {
    if (cancelled(cancellation))
        return std::nullopt;
    auto first = cropOf(rect, pixelSize, original);
    if (!first || cancelled(cancellation))
        return std::nullopt;
    auto second = cropOf(rect, pixelSize, compressed);
    if (!second)
        return std::nullopt;
    return Crops{std::move(*first), std::move(*second)};
}

}  // namespace veltrin
