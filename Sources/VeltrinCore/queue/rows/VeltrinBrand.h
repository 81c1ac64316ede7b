#pragma once

#include <string_view>

// The application's brand colours, the mascot image's name and the wordmark's drawing figures.
// Constants only; the window and the rows draw with them.
namespace veltrin::VeltrinBrand {

// sRGB components, 0 to 1.
struct Colour {
    double red;
    double green;
    double blue;
    double opacity = 1;
    bool operator==(const Colour&) const = default;
};

// The tint of the whole window.
inline constexpr Colour accent{0.14, 0.34, 0.80};
// The panel's background while the list is empty, in the dark and the light appearance.
inline constexpr Colour warmSurfaceDark{0.17, 0.17, 0.15};
inline constexpr Colour warmSurfaceLight{0.99, 0.98, 0.95};
inline constexpr Colour warmSurface(bool darkAppearance) {
    return darkAppearance ? warmSurfaceDark : warmSurfaceLight;
}
// The mascot's picture among the resources; without it the mascot is not drawn.
inline constexpr std::string_view birdResource = "Doz.png";

// "veltrin" in the primary text colour followed by "." in the dot colour, bold, letters drawn
// closer together by `wordmarkTracking` of the point size; read out as "Veltrin", a heading.
inline constexpr std::string_view wordmarkText = "veltrin";
inline constexpr std::string_view wordmarkDot = ".";
inline constexpr Colour wordmarkDotColour{0.718, 0.353, 0.141};
inline constexpr std::string_view wordmarkAccessibilityLabel = "Veltrin";
inline constexpr double wordmarkTracking(double pointSize) {
    return pointSize * -9 / 160;
}

}  // namespace veltrin::VeltrinBrand
