/*
 * Bounds the work of drawing a PDF page. DrawingWatch holds the shared state: poppler's abort
 * callback and the image overrides of BoundedSplash both feed it, and either can set the stop
 * flag, which is never cleared. A refused image is skipped at once, and the page itself ends when
 * poppler next calls shouldStop. InlineImageCensus stands apart from the watch and only adds up
 * inline image sizes.
 */
#include "VeltrinMedia/pdf/BoundedDrawing.h"

#include <algorithm>

namespace veltrin {
namespace {

// Page background, white. Not const because SplashOutputDev takes it through a non-const pointer.
SplashColor paper{255, 255, 255};

// Widens before multiplying, so two large ints cannot overflow, and counts a negative side as 0.
std::int64_t pixelsOf(int width, int height) {
    return static_cast<std::int64_t>(std::max(width, 0)) * std::max(height, 0);
}

}  // namespace

// With `mostChecks` at 5, the sixth call stops the drawing. Past that limit `stop_` is no longer
// asked, and an empty `stop_` is skipped. The flag is returned rather than the outcome of this
// check, so an image refused by admitsImage also ends the page here.
bool DrawingWatch::shouldStop(void* data) {
    auto& watch = *static_cast<DrawingWatch*>(data);
    if (++watch.checks_ > watch.mostChecks_ || (watch.stop_ && watch.stop_()))
        watch.stopped_ = true;
    return watch.stopped_;
}

bool DrawingWatch::admitsImage(int width, int height) {
    const auto pixels = pixelsOf(width, height);
    // Capped one above the limit, enough to stay over it without the sum ever overflowing. Refused
    // images count too. Ten images of 40,000,000 pixels reach exactly 400,000,000 and are
    // admitted; one more pixel is not.
    drawnPixels_ = std::min(drawnPixels_ + pixels, mostDrawnPixels + 1);
    if (pixels > mostImagePixels || drawnPixels_ > mostDrawnPixels)
        stopped_ = true;
    // Once the drawing is stopped for whatever reason, even a tiny image is refused.
    return !stopped_;
}

// Rows of the bitmap are padded to 4 bytes: 5 RGB pixels take 15 bytes, stored as 16. The watch is
// held by reference and must outlive the device.
BoundedSplash::BoundedSplash(DrawingWatch& watch)
    : SplashOutputDev(splashModeRGB8, 4, false, paper), watch_(watch) {}

void BoundedSplash::drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                  bool invert, bool interpolate, bool inlineImg) {
    if (watch_.admitsImage(width, height))
        SplashOutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate,
                                       inlineImg);
}

void BoundedSplash::setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width,
                                             int height, bool invert, bool inlineImg,
                                             double* baseMatrix) {
    // Refused, the mask is still set (empty), so that the unset that follows finds it.
    if (!watch_.admitsImage(width, height))
        width = height = 1;
    // Runs on both paths, unlike the drawing methods; after a refusal the mask's stated size never
    // reaches Splash.
    SplashOutputDev::setSoftMaskFromImageMask(state, ref, str, width, height, invert, inlineImg,
                                              baseMatrix);
}

void BoundedSplash::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                              GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                              bool inlineImg) {
    if (watch_.admitsImage(width, height))
        SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate,
                                   maskColors, inlineImg);
}

void BoundedSplash::drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width,
                                    int height, GfxImageColorMap* colorMap, bool interpolate,
                                    Stream* maskStr, int maskWidth, int maskHeight, bool maskInvert,
                                    bool maskInterpolate) {
    // The image and its mask are counted separately: 30 million pixels each pass the limit for one
    // image and add 60 million to the total. If the image is refused, the mask is not counted.
    if (watch_.admitsImage(width, height) && watch_.admitsImage(maskWidth, maskHeight))
        SplashOutputDev::drawMaskedImage(state, ref, str, width, height, colorMap, interpolate,
                                         maskStr, maskWidth, maskHeight, maskInvert,
                                         maskInterpolate);
}

void BoundedSplash::drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width,
                                        int height, GfxImageColorMap* colorMap, bool interpolate,
                                        Stream* maskStr, int maskWidth, int maskHeight,
                                        GfxImageColorMap* maskColorMap, bool maskInterpolate) {
    if (watch_.admitsImage(width, height) && watch_.admitsImage(maskWidth, maskHeight))
        SplashOutputDev::drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate,
                                             maskStr, maskWidth, maskHeight, maskColorMap,
                                             maskInterpolate);
}

// Adds up every drawing, not every distinct image: a 200 × 100 inline image drawn three times
// gives 60,000.
void InlineImageCensus::count(int width, int height, bool inlineImage) {
    if (inlineImage)
        inlinePixels_ += pixelsOf(width, height);
}

void InlineImageCensus::drawImageMask(GfxState*, Object*, Stream*, int width, int height, bool,
                                      bool, bool inlineImg) {
    count(width, height, inlineImg);
}

void InlineImageCensus::setSoftMaskFromImageMask(GfxState*, Object*, Stream*, int width, int height,
                                                 bool, bool inlineImg, double*) {
    count(width, height, inlineImg);
}

// Nothing to undo or count, as the mask was counted when it was set.
void InlineImageCensus::unsetSoftMaskFromImageMask(GfxState*, double*) {}

void InlineImageCensus::drawImage(GfxState*, Object*, Stream*, int width, int height,
                                  GfxImageColorMap*, bool, const int*, bool inlineImg) {
    count(width, height, inlineImg);
}

// Masked images are never inline.
void InlineImageCensus::drawMaskedImage(GfxState*, Object*, Stream*, int, int, GfxImageColorMap*,
                                        bool, Stream*, int, int, bool, bool) {}

// The signature carries no inline flag, so there is nothing to pass to count.
void InlineImageCensus::drawSoftMaskedImage(GfxState*, Object*, Stream*, int, int,
                                            GfxImageColorMap*, bool, Stream*, int, int,
                                            GfxImageColorMap*, bool) {}

}  // namespace veltrin
