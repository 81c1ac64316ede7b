/*
 * Turns the size of a source file into expected seconds of work, and carries that size as one line
 * of text. The writer and the parser mirror each other: a kind word, then its numbers in a fixed
 * order. Each kind has its own formula, and a file name alone gives a flat figure when no size is
 * known. The share of expected time that has elapsed is computed here too, kept below a ceiling.
 */
#include "VeltrinCore/queue/WorkEstimate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "VeltrinCore/domain/SourceKind.h"

namespace veltrin::WorkEstimate {

namespace {

constexpr double fullHDPixels = 1920.0 * 1080.0;

double imageSeconds(const Image& image) {
    // A negative count is treated as 0, which leaves just the fixed seconds.
    const double pixels = static_cast<double>(std::max<std::int64_t>(image.pixels, 0));
    return std::min(pixels * imageSecondsPerMegapixel / 1'000'000 + imageFixedSeconds,
                    ceilingSeconds);
}

double pdfSeconds(const PDF& pdf) {
    // At least one page is counted, so the smallest result before the ceiling is 4.5 s; 10 pages
    // come to 18 s.
    return std::min(3 + static_cast<double>(std::max<std::int64_t>(pdf.pages, 1)) * 1.5,
                    ceilingSeconds);
}

// Encoding work grows with the frame area and, up to full HD, with the frame rate.
double videoSeconds(const Video& video) {
    const double area = static_cast<double>(std::max<std::int64_t>(video.width, 1)) *
                        static_cast<double>(std::max<std::int64_t>(video.height, 1));
    const double scale = area / fullHDPixels;
    // NaN is replaced first because std::clamp would let it through.
    const double fps = std::isnan(video.fps) ? 1 : std::clamp(video.fps, 1.0, 30.0);
    // One minute of full HD at 30 fps has scale 1 and load 1.15, giving 1.15 × 30 + 2 = 36.5 s. At
    // 3840 × 2160 the scale is 4 but the frame rate term stays at 1, so the load is 1.6 and the
    // result 50 s.
    const double load = std::max(0.15 * scale + std::min(scale, 1.0) * (fps / 30), 0.1);
    // A NaN duration fails the comparison too and counts as 0, leaving the fixed 2 s.
    const double half = video.seconds > 0 ? video.seconds / 2 : 0;
    return load * half + 2;
}

template <typename Number>
std::string written(Number value) {
    char buffer[64];
    // std::to_chars ignores the locale and writes a double in the shortest form that reads back to
    // the same value, so 64 characters are ample.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

template <typename Number>
std::optional<Number> read(std::string_view word) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up: "12x" stops at the x and is refused.
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    if constexpr (std::is_floating_point_v<Number>) {
        // std::from_chars accepts "inf" and "nan" as floating-point numbers, so they are sifted
        // out here.
        if (!std::isfinite(value))
            return std::nullopt;
    }
    if (value < 0)
        return std::nullopt;
    return value;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(" \t\n\r", at);
        if (start == std::string_view::npos)
            break;
        // When no space follows, the search gives npos, the largest value, and the minimum turns
        // it into the end of the text.
        const auto end = std::min(text.find_first_of(" \t\n\r", start), text.size());
        found.push_back(text.substr(start, end - start));
        at = end;
    }
    return found;
}

std::optional<Size> parsedVideo(const std::vector<std::string_view>& word) {
    // Indexes without checking, so the caller must have made sure there are five words.
    const auto duration = read<double>(word[1]);
    const auto width = read<std::int64_t>(word[2]);
    const auto height = read<std::int64_t>(word[3]);
    const auto fps = read<double>(word[4]);
    if (!duration || !width || !height || !fps)
        return std::nullopt;
    return Video{*duration, *width, *height, *fps};
}

}  // namespace

std::string line(const Size& size) {
    if (auto image = std::get_if<Image>(&size))
        return "image " + written(image->pixels) + "\n";
    if (auto pdf = std::get_if<PDF>(&size))
        return "pdf " + written(pdf->pages) + "\n";
    const auto& video = std::get<Video>(size);
    return "video " + written(video.seconds) + " " + written(video.width) + " " +
           written(video.height) + " " + written(video.fps) + "\n";
}

std::optional<Size> parsedLine(std::string_view text) {
    // Only white space may follow the first line break, so a second line with content is refused
    // instead of being read as further words.
    if (text.find('\n') != std::string_view::npos &&
        text.find_first_not_of(" \t\r\n", text.find('\n')) != std::string_view::npos)
        return std::nullopt;
    const auto word = words(text);
    if (word.size() == 2 && (word[0] == "image" || word[0] == "pdf")) {
        const auto count = read<std::int64_t>(word[1]);
        if (!count)
            return std::nullopt;
        return word[0] == "image" ? Size{Image{*count}} : Size{PDF{*count}};
    }
    if (word.size() == 5 && word[0] == "video")
        return parsedVideo(word);
    return std::nullopt;
}

double seconds(const Size& size) {
    if (auto image = std::get_if<Image>(&size))
        return imageSeconds(*image);
    if (auto pdf = std::get_if<PDF>(&size))
        return pdfSeconds(*pdf);
    return videoSeconds(std::get<Video>(size));
}

double fallback(std::string_view sourceName) {
    // Classified by name alone; whatever is neither a PDF nor a video takes the default figure.
    switch (SourceKind::classify(sourceName, std::nullopt).kind) {
        case SourceKind::Case::pdf:
            return 15;
        case SourceKind::Case::video:
            return 19.25;
        default:
            return 11.5;
    }
}

double elapsedShare(double elapsedSeconds, double expectedSeconds) {
    // The negated comparisons also catch NaN, so an unusable time yields 0 and never a division by
    // zero.
    if (!(elapsedSeconds > 0) || !(expectedSeconds > 0) || !std::isfinite(expectedSeconds))
        return 0;
    return std::min(elapsedSeconds / expectedSeconds, elapsedShareCeiling);
}

}  // namespace veltrin::WorkEstimate
