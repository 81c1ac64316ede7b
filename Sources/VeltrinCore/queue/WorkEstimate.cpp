#include "VeltrinCore/queue/WorkEstimate.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "VeltrinCore/domain/SourceKind.h"

namespace veltrin::WorkEstimate {

namespace {

constexpr double fullHDPixels = 1920.0 * 1080.0;

double imageSeconds(const Image& image) {
    const double pixels = static_cast<double>(std::max<std::int64_t>(image.pixels, 0));
    return std::min(pixels * imageSecondsPerMegapixel / 1'000'000 + imageFixedSeconds,
                    ceilingSeconds);
}

double pdfSeconds(const PDF& pdf) {
    return std::min(3 + static_cast<double>(std::max<std::int64_t>(pdf.pages, 1)) * 1.5,
                    ceilingSeconds);
}

// Encoding work grows with the frame area and, up to full HD, with the frame rate.
double videoSeconds(const Video& video) {
    const double area = static_cast<double>(std::max<std::int64_t>(video.width, 1)) *
                        static_cast<double>(std::max<std::int64_t>(video.height, 1));
    const double scale = area / fullHDPixels;
    const double fps = std::isnan(video.fps) ? 1 : std::clamp(video.fps, 1.0, 30.0);
    const double load = std::max(0.15 * scale + std::min(scale, 1.0) * (fps / 30), 0.1);
    const double half = video.seconds > 0 ? video.seconds / 2 : 0;
    return load * half + 2;
}

}  // namespace

double seconds(const Size& size) {
    if (auto image = std::get_if<Image>(&size))
        return imageSeconds(*image);
    if (auto pdf = std::get_if<PDF>(&size))
        return pdfSeconds(*pdf);
    return videoSeconds(std::get<Video>(size));
}

double fallback(std::string_view sourceName) {
    switch (SourceKind::classify(sourceName, std::nullopt).kind) {
        case SourceKind::Case::pdf:
            return 15;
        case SourceKind::Case::video:
            return 19.25;
        default:
            return 11.5;
    }
}

}  // namespace veltrin::WorkEstimate
