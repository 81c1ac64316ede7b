#pragma once

#include <optional>
#include <string>

#include "VeltrinCore/preview/Loupe.h"
#include "VeltrinCore/preview/PageStepper.h"

namespace veltrin {

// The still comparison's state: where the divider stands, whether a PDF page pair is shown and
// which page, and the 100 % view when there is one. Every change builds a new value; plain
// value, usable from any thread.
class PreviewComparison {
  public:
    static constexpr double startingFraction = 0.5;
    // Half-width, in points, of the zone around the divider in which a press grabs it while
    // zoomed.
    static constexpr double dividerGrip = 14;
    // Long edge, in pixels, at which PDF pages are rendered for the comparison.
    static constexpr int pdfPageLongEdge = 2400;

    // Divider in the middle, an image pair, page 1 of 1, fitted.
    PreviewComparison() = default;
    PreviewComparison(double fraction, bool isPDF, PageStepper pages, std::optional<Loupe> loupe);

    // The share of the shown width left of the divider, 0 to 1: the original's part.
    double fraction() const { return fraction_; }
    bool isPDF() const { return isPDF_; }
    const PageStepper& pages() const { return pages_; }
    const std::optional<Loupe>& loupe() const { return loupe_; }

    static double clamp(double fraction);
    // x as a share of `width`; 0.5 when there is no width.
    static double fraction(double x, double width);

    PreviewComparison moved(double x, double width) const;
    // Whether a press at x grabs the divider: always while fitted, within `dividerGrip` of it
    // while zoomed.
    bool grabsDivider(double x, double width) const;
    // A change between image and PDF returns to page 1 of 1 and to the fitted view; the same
    // kind changes nothing. The divider stays.
    PreviewComparison showing(bool isPDF) const;
    PreviewComparison zoomed(std::optional<Loupe> loupe) const;
    PreviewComparison counting(int pages) const;
    PreviewComparison turning(int delta) const;

    // The usage hint shown under the comparison.
    std::string caption() const;

    bool operator==(const PreviewComparison&) const = default;

  private:
    double fraction_ = startingFraction;
    bool isPDF_ = false;
    PageStepper pages_;
    std::optional<Loupe> loupe_;
};

}  // namespace veltrin
