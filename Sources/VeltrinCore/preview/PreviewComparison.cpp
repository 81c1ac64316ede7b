/*
 * Builds each new comparison state from the current one by handing all four parts to the full
 * constructor, where the divider's share is clamped. A step that changes one part passes the
 * others on, while a switch between image and PDF resets pages and loupe together. The caption is
 * worked out from the state on each call, so nothing has to keep it up to date.
 */
#include "VeltrinCore/preview/PreviewComparison.h"

#include <cmath>

#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

namespace {

const char* const fittedImage =
    "Drag the divider to compare. Double-click a spot to see it at 100 %.";
const char* const fittedPDF = "Drag the divider to compare. Double-click to zoom.";
// Appended to a finished sentence, hence the leading space; the same holds for `zoomedMoves`.
const char* const pageKeys = " Use ◀ ▶ or the arrow keys to turn pages.";
const char* const zoomedImage = PlatformWording::zoomedImageHint;
// The figure is plain text, so it has to change together with `pdfPageLongEdge`.
const char* const zoomedPDF = "100 % of the page rendered at 2,400 pixels.";
const char* const zoomedMoves = " Drag or scroll to move around; double-click or press Esc to fit.";

}  // namespace

PreviewComparison::PreviewComparison(double fraction, bool isPDF, PageStepper pages,
                                     std::optional<Loupe> loupe)
    : fraction_(clamp(fraction)), isPDF_(isPDF), pages_(pages), loupe_(loupe) {}

double PreviewComparison::clamp(double fraction) {
    if (fraction <= 0)
        return 0;
    if (fraction > 1)
        return 1;
    return fraction;
}

double PreviewComparison::fraction(double x, double width) {
    return width > 0 ? clamp(x / width) : 0.5;
}

PreviewComparison PreviewComparison::moved(double x, double width) const {
    return {fraction(x, width), isPDF_, pages_, loupe_};
}

bool PreviewComparison::grabsDivider(double x, double width) const {
    // With a width of 400 and the divider at 0.5, a zoomed view grabs it from x = 186 to 214.
    return !loupe_ || std::abs(x - width * fraction_) <= dividerGrip;
}

PreviewComparison PreviewComparison::showing(bool isPDF) const {
    if (isPDF == isPDF_)
        return *this;
    return {fraction_, isPDF, PageStepper(), std::nullopt};
}

PreviewComparison PreviewComparison::zoomed(std::optional<Loupe> loupe) const {
    return {fraction_, isPDF_, pages_, loupe};
}

PreviewComparison PreviewComparison::counting(int pages) const {
    // Building the stepper anew pulls the index into the new range: index 4 with 3 pages becomes
    // index 2, and a count of 0 becomes 1.
    return {fraction_, isPDF_, PageStepper(pages_.index(), pages), loupe_};
}

PreviewComparison PreviewComparison::turning(int delta) const {
    return {fraction_, isPDF_, pages_.stepped(delta), loupe_};
}

std::string PreviewComparison::caption() const {
    if (loupe_)
        return std::string(isPDF_ ? zoomedPDF : zoomedImage) + zoomedMoves;
    if (!isPDF_)
        return fittedImage;
    return pages_.count() > 1 ? std::string(fittedPDF) + pageKeys : fittedPDF;
}

}  // namespace veltrin
