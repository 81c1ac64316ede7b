// Speed and peak memory of what the preview decodes: the fitted thumbnail (2600 pixels on the
// long edge) and the 100 % crops, against decoding the whole image upright.
//
//   bench/pictures/preview-crops [width height]     (default 6000 × 4000, 24 megapixels)
//
// A photograph-like image of noisy gradients is written as JPEG (orientation 6), lossless WebP
// and PNG. For each, one child process per operation runs it once and prints its wall-clock
// seconds and its own peak resident size: the thumbnail, the whole image upright, and the
// decode rectangle of a 400 × 300 viewport (1200 × 900 pixels) at the image's centre and at
// its top.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinMedia/image/PreviewPixels.h"

using namespace veltrin;
namespace fs = std::filesystem;

namespace {

PixelBuffer photo(int width, int height) {
    std::mt19937 random(1);
    auto pixels = PixelBuffer::make(width, height, 4, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = pixels.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>(128 + random() % 32);
            p[3] = 255;
        }
    return pixels;
}

std::string withOrientation6(const std::string& jpeg) {
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                         3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
    std::string exif = std::string("Exif\0\0", 6) + std::string(tiff, sizeof tiff);
    const auto length = exif.size() + 2;
    std::string segment = {'\xff', '\xe1', char(length >> 8), char(length & 0xff)};
    return jpeg.substr(0, 2) + segment + exif + jpeg.substr(2);
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

std::string webpOf(const PixelBuffer& pixels) {
    std::uint8_t* output = nullptr;
    const auto size = WebPEncodeLosslessRGBA(pixels.bytes.data(), pixels.width, pixels.height,
                                             static_cast<int>(pixels.rowBytes()), &output);
    std::string bytes(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return bytes;
}

// Runs `operation` in a child, so each peak resident size is the operation's own.
void measure(const char* name, const std::function<void()>& operation) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const auto start = std::chrono::steady_clock::now();
        operation();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("  %-22s %7.3f s  peak %6.0f MB\n", name, seconds.count(),
                    usage.ru_maxrss / 1024.0);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

void measureFile(const char* title, const fs::path& file, Size upright) {
    std::printf("%s (%.0f × %.0f upright, %.1f MB)\n", title, upright.width, upright.height,
                fs::file_size(file) / 1e6);
    measure("thumbnail 2600", [&] { PreviewPixels::thumbnail(file, 2600); });
    measure("whole, upright", [&] { PreviewPixels::uprightRegion(file, Rect::bounds(upright)); });
    const auto centre = Rect::at(std::floor(upright.width / 2 - 600),
                                 std::floor(upright.height / 2 - 450), 1200, 900);
    measure("crop 1200 × 900 centre", [&] { PreviewPixels::uprightRegion(file, centre); });
    measure("crop 1200 × 900 top",
            [&] { PreviewPixels::uprightRegion(file, Rect::at(centre.minX(), 0, 1200, 900)); });
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 6000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 4000;
    const auto folder = fs::temp_directory_path() / ("preview-crops-" + std::to_string(getpid()));
    fs::create_directories(folder);
    {
        const auto pixels = photo(width, height);
        writeBytes(folder / "photo.jpg", withOrientation6(JPEGEncoder::encode(pixels, 90)));
        writeBytes(folder / "photo.webp", webpOf(pixels));
        PNGWriter::write(pixels, folder / "photo.png");
    }
    const Size turned{double(height), double(width)};
    const Size upright{double(width), double(height)};
    measureFile("JPEG, orientation 6", folder / "photo.jpg", turned);
    measureFile("WebP, lossless", folder / "photo.webp", upright);
    measureFile("PNG", folder / "photo.png", upright);
    fs::remove_all(folder);
    return 0;
}
