#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// How many seconds of work a file is expected to take, from its measured size or, before that
// is known, from its kind. Pure.
namespace veltrin::WorkEstimate {

struct Image {
    std::int64_t pixels;
    bool operator==(const Image&) const = default;
};
struct PDF {
    std::int64_t pages;
    bool operator==(const PDF&) const = default;
};
struct Video {
    double seconds;
    std::int64_t width;
    std::int64_t height;
    double fps;
    bool operator==(const Video&) const = default;
};
// What the sizing of an added file measured.
using Size = std::variant<Image, PDF, Video>;

inline constexpr double imageSecondsPerMegapixel = 3.5;
inline constexpr double imageFixedSeconds = 1;
// Images and PDFs never count for more than this; videos have no ceiling.
inline constexpr double ceilingSeconds = 120;

double seconds(const Size& size);

// A size as one line of text, the way the sizing helper hands it to the application:
// "image <pixels>", "pdf <pages>" or "video <seconds> <width> <height> <fps>", numbers written
// without a locale and read back exactly.
std::string line(const Size& size);
// The size a line names; nothing for anything else, a negative count or a number that is not
// finite. Trailing white space is allowed.
std::optional<Size> parsedLine(std::string_view text);
// A PDF 15 s, a video 19.25 s, anything else 11.5 s.
double fallback(std::string_view sourceName);

// Work that reports no progress of its own (an image's run, a copy in another format) is
// guessed done by the share of its expected seconds that has passed, never beyond this, so a
// run slower than its estimate still has somewhere to go.
inline constexpr double elapsedShareCeiling = 0.9;
// elapsed ÷ expected, limited to 0 … elapsedShareCeiling; 0 when either is not above 0 or not
// finite.
double elapsedShare(double elapsedSeconds, double expectedSeconds);

}  // namespace veltrin::WorkEstimate
