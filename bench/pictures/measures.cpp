// Speed and peak memory of the image measures on one large image pair.
//
//   bench/pictures/measures [width height]     (default 6000 × 4000, 24 megapixels)
//
// The reference is smooth gradients with sharp bars and a noisy patch; the candidate is the
// reference with small noise added. Prints seconds per operation (wall clock and processor
// time over all threads) and the peak resident size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "VeltrinCore/quality/FineDetail.h"
#include "VeltrinCore/quality/SSIM.h"

using namespace veltrin;

namespace {

std::vector<std::uint8_t> reference(std::int64_t width, std::int64_t height) {
    std::mt19937 random(1);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * 4), 255);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            auto* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = x % 97 < 3 ? 20 : 180;
            if (y > height / 2 && x < width / 3)
                p[1] = static_cast<std::uint8_t>(random() % 256);
        }
    return bytes;
}

template <typename Body>
void timed(const char* name, Body body) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    body();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("%-28s %8.3f s (%.3f s of processor time)\n", name, elapsed.count(), cpu);
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t width = argc > 2 ? std::atoll(argv[1]) : 6000;
    const std::int64_t height = argc > 2 ? std::atoll(argv[2]) : 4000;
    const auto a = reference(width, height);
    auto b = a;
    std::mt19937 random(2);
    for (auto& byte : b)
        byte = static_cast<std::uint8_t>(std::clamp<int>(byte + int(random() % 9) - 4, 0, 255));
    const auto original = PixelView::packedRGBA(a, width, height);
    const auto candidate = PixelView::packedRGBA(b, width, height);
    std::printf("%lld x %lld\n", static_cast<long long>(width), static_cast<long long>(height));
    timed("SSIM frame score", [&] { (void)SSIM::score(original, candidate); });
    if (auto windows = SSIM::sampleWindows(width, height))
        timed("SSIM nine sample windows",
              [&] { (void)SSIM::scores(original, candidate, *windows); });
    timed("fine detail compare", [&] { (void)FineDetail::compare(original, candidate); });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident %.1f MB (the two images take %.1f MB)\n",
                static_cast<double>(usage.ru_maxrss) * 1024 / 1e6,
                2.0 * static_cast<double>(a.size()) / 1e6);
}
