#pragma once

#include <OutputDev.h>
#include <SplashOutputDev.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace veltrin {

// What keeps one drawing of a PDF page within bounds: poppler asks it about every eleven
// content operators whether to stop, and the devices below tell it of every image they are
// asked to draw. A hostile page (billions of operators, an image of ten billion pixels) thus
// ends early instead of holding the job past its time. One per drawing; not shared by threads.
class DrawingWatch {
  public:
    // `stop` (may be empty) is asked at every check; `mostChecks` bounds the checks one drawing
    // may take.
    explicit DrawingWatch(const std::function<bool()>& stop,
                          std::int64_t mostChecks = std::numeric_limits<std::int64_t>::max())
        : stop_(stop), mostChecks_(mostChecks) {}

    // Poppler's abort callback: `data` is a DrawingWatch.
    static bool shouldStop(void* data);

    // Counts an image of `width` × `height` pixels about to be drawn; false (and the drawing
    // stopped) when one image is over the largest a page may draw or all together are over
    // ten times that.
    bool admitsImage(int width, int height);
    bool stopped() const { return stopped_; }
    std::int64_t checks() const { return checks_; }

    static constexpr std::int64_t mostImagePixels = 40'000'000;
    static constexpr std::int64_t mostDrawnPixels = 10 * mostImagePixels;

  private:
    const std::function<bool()>& stop_;
    std::int64_t mostChecks_;
    std::int64_t checks_ = 0;
    std::int64_t drawnPixels_ = 0;
    bool stopped_ = false;
};

// Poppler's RGB raster device that draws no image its watch refuses.
class BoundedSplash final : public SplashOutputDev {
  public:
    explicit BoundedSplash(DrawingWatch& watch);

    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                       bool invert, bool interpolate, bool inlineImg) override;
    void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                  bool invert, bool inlineImg, double* baseMatrix) override;
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                   GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                   bool inlineImg) override;
    void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                         GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                         int maskWidth, int maskHeight, bool maskInvert,
                         bool maskInterpolate) override;
    void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                             int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                             bool maskInterpolate) override;

  private:
    DrawingWatch& watch_;
};

// A device that draws nothing and adds up the pixels of the inline images a page draws (each
// time it draws one), reading none of their data.
class InlineImageCensus final : public OutputDev {
  public:
    bool upsideDown() override { return true; }
    bool useDrawChar() override { return false; }
    bool interpretType3Chars() override { return false; }

    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                       bool invert, bool interpolate, bool inlineImg) override;
    void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                  bool invert, bool inlineImg, double* baseMatrix) override;
    void unsetSoftMaskFromImageMask(GfxState* state, double* baseMatrix) override;
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                   GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                   bool inlineImg) override;
    void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                         GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                         int maskWidth, int maskHeight, bool maskInvert,
                         bool maskInterpolate) override;
    void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                             int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                             bool maskInterpolate) override;

    std::int64_t inlinePixels() const { return inlinePixels_; }

  private:
    void count(int width, int height, bool inlineImage);
    std::int64_t inlinePixels_ = 0;
};

}  // namespace veltrin
