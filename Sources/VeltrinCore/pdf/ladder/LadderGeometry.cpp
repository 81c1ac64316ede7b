/*
 * Maps drawings from PDF user space to pixel rectangles and writes the labels for them. page()
 * fixes the turn and the raster size, and crop() uses both, so it must get the same dpi as the
 * page it is given.
 */
#include "VeltrinCore/pdf/ladder/LadderGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "VeltrinCore/quality/ModernQualitySearch.h"

namespace veltrin::LadderGeometry {
namespace {

constexpr std::int64_t smallestCropSide = 8;

std::array<double, 2> apply(const PDFImagePlacements::Matrix& m, double x, double y) {
    // The matrix has PDF's order: four factors, then the shift in x and in y.
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

}  // namespace

Page page(const std::array<double, 4>& mediaBox, int degrees, int dpi) {
    const auto [x0, y0, x1, y1] = mediaBox;
    const double boxWidth = x1 - x0;
    const double boxHeight = y1 - y0;
    // Brings negative turns into range too: -90 becomes 270.
    const int turn = ((degrees % 360) + 360) % 360;
    const bool sideways = turn % 180 == 90;
    Page page;
    // Each turn moves the page clockwise as displayed: 90 brings its top to the right.
    switch (turn) {
        case 90:
            // With a box of {0, 0, 595, 842}, the upper left corner (0, 842) lands at (842, 595),
            // the upper right of the turned page.
            page.transform = {0, -1, 1, 0, -y0, x1};
            break;
        case 180:
            page.transform = {-1, 0, 0, -1, x1, y1};
            break;
        case 270:
            page.transform = {0, 1, -1, 0, y1, -x0};
            break;
        default:
            page.transform = {1, 0, 0, 1, -x0, -y0};
    }
    const double width = sideways ? boxHeight : boxWidth;
    const double height = sideways ? boxWidth : boxHeight;
    // For example, 595 points at 150 dpi are 1239.58 pixels, which becomes 1239.
    page.width = static_cast<std::int64_t>(width * dpi / 72);
    page.height = static_cast<std::int64_t>(height * dpi / 72);
    return page;
}

std::optional<Rect> crop(const PDFImagePlacements::Placement& drawing, const Page& page, int dpi,
                         std::int64_t padding) {
    const double s = dpi / 72.0;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    // Every corner is mapped, since a turn can make the box's lower edge the left or right one.
    for (const auto x : {drawing.bbox[0], drawing.bbox[2]}) {
        for (const auto y : {drawing.bbox[1], drawing.bbox[3]}) {
            const auto [px, py] = apply(page.transform, x, y);
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
    }
    // An infinite bound makes the sum infinite or NaN, so one test covers all four before anything
    // is cast to an integer.
    if (!std::isfinite(minX + maxX + minY + maxY))
        return std::nullopt;
    const auto h = static_cast<double>(page.height);
    const auto left = std::max<double>(std::floor(s * minX) - padding, 0);
    const auto right = std::min<double>(std::ceil(s * maxX) + padding, page.width);
    // Raster rows count downwards, so the top comes from the largest y. At 144 dpi on a raster
    // 1684 high, y from 600 to 700 with a padding of 8 gives top 276 and bottom 492.
    const auto top = std::max<double>(std::floor(h - s * maxY) - padding, 0);
    const auto bottom = std::min<double>(std::ceil(h - s * minY) + padding, h);
    // Tested after clamping, so a drawing wholly off the page, whose sides come out negative, is
    // dropped here too.
    if (right - left < smallestCropSide || bottom - top < smallestCropSide)
        return std::nullopt;
    return Rect{static_cast<std::int64_t>(left), static_cast<std::int64_t>(top),
                static_cast<std::int64_t>(right - left), static_cast<std::int64_t>(bottom - top)};
}

std::vector<Rect> tiles(const Rect& crop) {
    // Only the crop's size goes in, so the tiles do not depend on where the crop lies in the page.
    return ModernQualitySearch::judgeCrops<Rect>(crop.width, crop.height);
}

std::string cropLabel(int page, int dpi, const Rect& crop) {
    return 'p' + std::to_string(page) + " " + std::to_string(dpi) + "dpi " +
           std::to_string(crop.width) + "x" + std::to_string(crop.height);
}

std::string worstTile(int page, int dpi, const Rect& tile, double butteraugli, double ssimulacra2) {
    return 'p' + std::to_string(page) + " " + std::to_string(dpi) + "dpi x" +
           std::to_string(tile.x) + " y" + std::to_string(tile.y) + " " +
           std::to_string(tile.width) + "x" + std::to_string(tile.height) + " ba " +
           shortestText(butteraugli) + " s2 " + shortestText(ssimulacra2);
}

std::string shortestText(double value) {
    char text[64];
    // The shortest form of a double fits easily in 64 characters, so only the end pointer is
    // needed.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string written(text, end);
    // 100 becomes "100.0", while "0.5" and "1e+30" already show they are not integers. Infinity
    // and NaN are left as written.
    if (std::isfinite(value) && written.find_first_of(".e") == std::string::npos)
        written += ".0";
    return written;
}

}  // namespace veltrin::LadderGeometry
