/*
 * Runs poppler's output devices over one open document and copies what they draw into RGBA
 * buffers. Drawing, text reading and the inline image count all create a DrawingWatch and go
 * through display, which turns the zero-based index into poppler's page number and throws if the
 * watch stopped the work. A bitmap device is given the document with startDoc before display, and
 * its bitmap is read only afterwards. Whole pages are bands without limits, and the fitted and
 * region drawings are pasted onto a white raster.
 */
#include "VeltrinMedia/pdf/PDFRenderer.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/pdf/BoundedDrawing.h"

namespace veltrin {
namespace {

// globalParams is shared by the whole process, so it is set up once, however many threads open
// documents; replacing it later would pull it from under documents in use.
void startPoppler() {
    static std::once_flag started;
    std::call_once(started, [] {
        globalParams = std::make_unique<GlobalParams>();
        globalParams->setErrQuiet(true);
    });
}

// Called by TextOutputDev for each piece of text; `stream` is the string that text() passes in.
// The given length decides how much is taken, not a terminator.
void appendText(void* stream, const char* text, int length) {
    static_cast<std::string*>(stream)->append(text, static_cast<std::size_t>(length));
}

PixelBuffer toRGBA(SplashBitmap& bitmap) {
    auto pixels = PixelBuffer::make(bitmap.getWidth(), bitmap.getHeight(), 4, 1);
    for (int y = 0; y < pixels.height; ++y) {
        // Bitmap rows may be padded, so the step is the row size and not 3 * width. The cast comes
        // before the product to keep large bitmaps from overflowing int.
        const auto* from =
            bitmap.getDataPtr() + static_cast<std::ptrdiff_t>(y) * bitmap.getRowSize();
        auto* to = pixels.row(y);
        for (int x = 0; x < pixels.width; ++x) {
            std::memcpy(to + 4 * x, from + 3 * x, 3);
            to[4 * x + 3] = 255;
        }
    }
    return pixels;
}

// Copies what fits of `part` into `into` with its top-left corner at (left, top).
void paste(const PixelBuffer& part, PixelBuffer& into, int left, int top) {
    // `left` and `top` must not be negative and `left` must not exceed the target's width, as a
    // negative column count would become a huge size in memcpy. A part 103 wide pasted at 0 into
    // 100 columns loses its last 3.
    const int columns = std::min(part.width, into.width - left);
    for (int y = 0; y < std::min(part.height, into.height - top); ++y)
        std::memcpy(into.row(top + y) + 4 * left, part.row(y),
                    4 * static_cast<std::size_t>(columns));
}

constexpr const char* undrawable = "Could not draw a PDF page.";

// The bitmap the device drew, as RGBA; throws when it drew none.
PixelBuffer drawnBy(SplashOutputDev& output) {
    // The bitmap still belongs to the device, so its pixels are copied out while the device
    // exists.
    auto* bitmap = output.getBitmap();
    if (bitmap == nullptr || bitmap->getWidth() < 1 || bitmap->getHeight() < 1)
        throw VeltrinError(FailureKind::internal, undrawable);
    return toRGBA(*bitmap);
}

PixelBuffer white(int width, int height) {
    auto raster = PixelBuffer::make(width, height, 4, 1);
    std::fill(raster.bytes.begin(), raster.bytes.end(), 255);
    return raster;
}

}  // namespace

PDFRenderer::PDFRenderer(std::unique_ptr<PDFDoc> document, std::function<bool()> stop)
    : document_(std::move(document)), stop_(std::move(stop)) {}
// Defaulted here and not in the header, where PDFDoc is only declared: destroying the unique_ptr
// needs the complete type.
PDFRenderer::PDFRenderer(PDFRenderer&&) noexcept = default;
PDFRenderer& PDFRenderer::operator=(PDFRenderer&&) noexcept = default;
PDFRenderer::~PDFRenderer() = default;

std::optional<PDFRenderer> PDFRenderer::open(const std::filesystem::path& pdf,
                                             std::function<bool()> stop) {
    // Must come before the PDFDoc is built, because poppler consults globalParams while it works
    // on a document.
    startPoppler();
    auto document = std::make_unique<PDFDoc>(std::make_unique<GooString>(pdf.c_str()));
    if (!document->isOk() || document->isEncrypted())
        return std::nullopt;
    return PDFRenderer(std::move(document), std::move(stop));
}

// `horizontal` and `vertical` are dots per inch, so 72 means one pixel per point. The fixed
// arguments ask for no extra rotation, the media box instead of the crop box, no cropping and
// screen output, not print.
void PDFRenderer::display(OutputDev& output, int index, double horizontal, double vertical,
                          const PixelRegion& slice, DrawingWatch& watch) const {
    // A slice of -1 rows draws the whole page.
    document_->displayPageSlice(&output, index + 1, horizontal, vertical, 0, true, false, false,
                                slice.x, slice.y, slice.width, slice.height,
                                &DrawingWatch::shouldStop, &watch);
    // poppler returns normally after an abort, so without this check a half-drawn page would pass
    // for a complete one.
    if (watch.stopped())
        throw VeltrinError(FailureKind::internal, undrawable);
}

int PDFRenderer::pageCount() const {
    return document_->getNumPages();
}

std::string PDFRenderer::text(int index) const {
    std::string text;
    TextOutputDev output(&appendText, &text, false, 0, false);
    if (!output.isOk())
        throw VeltrinError(FailureKind::internal, "Could not read the text of a PDF page.");
    DrawingWatch watch(stop_);
    display(output, index, 72, 72, {0, -1, -1, -1}, watch);
    return text;
}

std::optional<std::int64_t> PDFRenderer::inlineImagePixels(int index,
                                                           std::int64_t& checksLeft) const {
    InlineImageCensus census;
    DrawingWatch watch(stop_, checksLeft);
    try {
        display(census, index, 72, 72, {0, -1, -1, -1}, watch);
    } catch (const VeltrinError&) {
        return std::nullopt;
    }
    // Only a completed reading is charged: with 1,000 checks left and 120 made, the next page gets
    // 880. After a stop the caller's count is unchanged.
    checksLeft -= watch.checks();
    return census.inlinePixels();
}

std::pair<double, double> PDFRenderer::size(int index) const {
    const double width = document_->getPageMediaWidth(index + 1);
    const double height = document_->getPageMediaHeight(index + 1);
    if (!std::isfinite(width) || !std::isfinite(height))
        return {0.0, 0.0};
    // Rotations of 90 and 270 swap the sides, so a 612 × 792 page turned by 90 reports 792 × 612.
    const bool turned = document_->getPageRotate(index + 1) % 180 != 0;
    return turned ? std::pair(height, width) : std::pair(width, height);
}

PixelBuffer PDFRenderer::render(int index, double scale) const {
    return band(index, scale, -1, -1, -1);
}

PixelBuffer PDFRenderer::band(int index, double scale, int width, int top, int rows) const {
    DrawingWatch watch(stop_);
    // The same watch goes to the device and to display, so whatever either one records ends the
    // drawing through the one check in display.
    BoundedSplash output(watch);
    output.startDoc(document_.get());
    display(output, index, 72 * scale, 72 * scale, {0, top, width, rows}, watch);
    return drawnBy(output);
}

std::pair<std::array<double, 4>, int> PDFRenderer::mediaBox(int index) const {
    // The corners are returned as stored, unlike size(), which swaps the sides; the caller has to
    // apply the rotation returned with them.
    auto* page = document_->getPage(index + 1);
    if (page == nullptr)
        throw VeltrinError(FailureKind::internal, undrawable);
    const auto* box = page->getMediaBox();
    return {{box->x1, box->y1, box->x2, box->y2}, document_->getPageRotate(index + 1)};
}

PixelBuffer PDFRenderer::renderRegion(int index, double width, double height,
                                      const PixelRegion& region) const {
    auto raster = white(region.width, region.height);
    const auto [pageWidth, pageHeight] = size(index);
    // Clips the region to the page and draws only the overlap. On a 100 × 100 page, a region at
    // (-10, 20) of 50 × 30 becomes columns 0 to 40 and rows 20 to 50, pasted at (10, 0) in the
    // raster.
    const int left = std::max(region.x, 0);
    const int top = std::max(region.y, 0);
    const int right = std::min(region.x + region.width, static_cast<int>(std::lround(width)));
    const int bottom = std::min(region.y + region.height, static_cast<int>(std::lround(height)));
    if (right <= left || bottom <= top || !(pageWidth > 0) || !(pageHeight > 0))
        return raster;
    DrawingWatch watch(stop_);
    BoundedSplash output(watch);
    output.startDoc(document_.get());
    // Each axis gets its own resolution: 1224 pixels across a 612 point page is 144 dots per inch.
    display(output, index, 72 * width / pageWidth, 72 * height / pageHeight,
            {left, top, right - left, bottom - top}, watch);
    paste(drawnBy(output), raster, left - region.x, top - region.y);
    return raster;
}

PixelBuffer PDFRenderer::fitted(int index, int width, int height) const {
    const auto [pageWidth, pageHeight] = size(index);
    if (!(pageWidth > 0) || !(pageHeight > 0))
        throw VeltrinError(FailureKind::internal, undrawable);
    // A 612 × 792 page in a 400 × 396 raster gets scale 0.5, is drawn 306 × 396 and lands at (47,
    // 0).
    const double scale = std::min({1.0, width / pageWidth, height / pageHeight});
    const auto page = render(index, scale);
    auto raster = white(width, height);
    // A page drawn larger than the raster would give a negative margin, which paste cannot take;
    // it starts at 0 instead and the excess is cut off.
    paste(page, raster, std::max(0, (width - page.width) / 2),
          std::max(0, (height - page.height) / 2));
    return raster;
}

}  // namespace veltrin
