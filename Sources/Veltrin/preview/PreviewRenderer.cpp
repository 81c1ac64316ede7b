/*
 * Does the slow work behind the comparison: counting PDF pages, rendering one, and cutting
 * matching crops from both sides. The operations are static and keep no state, so what they need,
 * the cancellation flag included, comes in as arguments. An empty result from page() or crops()
 * can mean failure or cancellation, and the caller can't tell which from the result.
 */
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
    // Held by pointer and never deleted, so its destructor doesn't run while static objects are
    // torn down at exit.
    static auto* renderer = new PreviewRenderer;
    return *renderer;
}

int PreviewRenderer::pageCount(const std::vector<std::filesystem::path>& documents) {
    return PDFRender::pageCount(documents);
}

std::optional<PairSide> PreviewRenderer::page(int index, const std::filesystem::path& document,
                                              Size fit, const Cancellation& cancellation) {
    if (cancelled(cancellation))
        return std::nullopt;
    auto picture = fittedPage(document, index, fit);
    if (!picture)
        return std::nullopt;
    // Measured at the fixed long edge rather than at `fit`, so the loupe's source size doesn't
    // depend on how small the picture was drawn.
    const auto size = PDFRender::size(document, index, PreviewComparison::pdfPageLongEdge);
    if (!size)
        return std::nullopt;
    return PairSide{std::move(*picture), LoupeSource::pdfPage(document, index, *size)};
}

std::optional<PreviewRenderer::Crops> PreviewRenderer::crops(
    const Rect& rect, Size pixelSize, const std::optional<LoupeSource>& original,
    const LoupeSource& compressed, const Cancellation& cancellation) {
    if (cancelled(cancellation))
        return std::nullopt;
    QImage first;
    if (original) {
        auto cut = cropOf(rect, pixelSize, *original);
        // The flag is read again between the two cuts; without an original, `first` stays null.
        if (!cut || cancelled(cancellation))
            return std::nullopt;
        first = std::move(*cut);
    }
    auto second = cropOf(rect, pixelSize, compressed);
    if (!second)
        return std::nullopt;
    return Crops{std::move(first), std::move(*second)};
}

}  // namespace veltrin
