/*
 * Lays out the original and the copy for either display mode. The constructor first places one
 * picture within a single viewport, fitted and centred or shifted by the loupe, and then derives
 * both panes from it. Under the divider the panes share that picture and differ in their clip;
 * side by side the copy's picture is moved over to the right pane.
 */
#include "VeltrinCore/preview/VideoComparisonLayout.h"

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

double half(double width) {
    // Whole points keep the panes on even edges: an area 401 wide gives two panes of 200 with one
    // point between them.
    return std::floor(width * 0.5);
}

Rect picture(VideoComparisonLayout::Mode mode, Size area, Size video,
             const std::optional<Loupe>& loupe) {
    // The loupe's origin has to land on the viewport's corner, so an origin of (100, 50) draws the
    // picture at (-100, -50).
    if (loupe)
        return {{-loupe->origin().x, -loupe->origin().y}, loupe->imageSize()};
    Size view = VideoComparisonLayout::viewport(mode, area);
    Size fit = VideoComparisonLayout::fitted(video, view);
    return Rect::at(std::floor((view.width - fit.width) * 0.5),
                    std::floor((view.height - fit.height) * 0.5), fit.width, fit.height);
}

}  // namespace

std::string VideoComparisonLayout::caption(Mode mode, bool zoomed) {
    std::string hint = "Space plays both \u00B7 \u2190 \u2192 step one frame";
    if (mode == Mode::divider)
        hint += " \u00B7 drag the divider";
    return hint + (zoomed
                       ? " \u00B7 drag or scroll to move around \u00B7 double-click or Esc to fit"
                       : " \u00B7 double-click for 100 %");
}

std::string_view VideoComparisonLayout::rawValue(Mode mode) {
    return mode == Mode::divider ? "divider" : "sideBySide";
}

std::optional<VideoComparisonLayout::Mode> VideoComparisonLayout::mode(std::string_view raw) {
    // Searches through `rawValue`, so text and mode cannot disagree; a mode absent from `allModes`
    // would never be found.
    for (Mode mode : allModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

VideoComparisonLayout::VideoComparisonLayout(Mode mode, Size area, Size video, double fraction,
                                             const std::optional<Loupe>& loupe) {
    Rect shown = picture(mode, area, video, loupe);
    if (mode == Mode::divider) {
        // `std::clamp` would pass NaN through, so it is caught first and counts as 0.
        double share = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
        original_ = {Rect::at(0, 0, std::round(area.width * share), area.height), shown};
        // The copy's clip spans the whole area, including the original's part, so the original has
        // to be drawn above it.
        copy_ = {Rect::bounds(area), shown};
        return;
    }
    double pane = half(area.width);
    double right = area.width - pane;
    original_ = {Rect::at(0, 0, pane, area.height), shown};
    copy_ = {Rect::at(right, 0, pane, area.height),
             {{shown.minX() + right, shown.minY()}, shown.size}};
}

Size VideoComparisonLayout::viewport(Mode mode, Size area) {
    return mode == Mode::sideBySide ? Size{half(area.width), area.height} : area;
}

Size VideoComparisonLayout::fitted(Size picture, Size area) {
    auto [w, h] = picture;
    auto [a, b] = area;
    if (!(w > 0 && h > 0 && a > 0 && b > 0))
        return {0, 0};
    // Compared as products so that the side that fits exactly stays exact.
    if (a * h <= b * w)
        return {std::floor(a), std::floor(h * a / w)};
    return {std::floor(w * b / h), std::floor(b)};
}

}  // namespace veltrin
