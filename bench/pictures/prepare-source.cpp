// Speed and peak memory of preparing a turned JPEG as the upright sRGB reference.
//
//   bench/pictures/prepare-source [width height]     (default 4001 × 3001, 12 megapixels)
//
// The source is a JPEG of noisy gradients with EXIF orientation 6 at a size jpegtran cannot
// turn perfectly, so it takes the decode path: djpeg, then once as it is and once with a
// wide-gamut profile that must be converted (16-bit conversion with dither). A last run at the
// size rounded down to whole 16-pixel blocks takes jpegtran's lossless turn. Prints seconds
// per run (wall clock and processor time over all threads, tools excluded) and the peak
// resident size of this process.
#include <lcms2.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinWorker/image/SourcePreparation.h"
#include "VeltrinWorker/job/Compressor.h"

using namespace veltrin;

namespace {

PixelBuffer photo(int width, int height) {
    std::mt19937 random(1);
    auto pixels = PixelBuffer::make(width, height, 3, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = pixels.row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>(128 + random() % 32);
        }
    return pixels;
}

std::string wideGamutProfile() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries = {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(profile, nullptr, &length);
    std::string bytes(length, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsCloseProfile(profile);
    return bytes;
}

std::string withOrientation6(const std::string& jpeg) {
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                         3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
    std::string exif = std::string("Exif\0\0", 6) + std::string(tiff, sizeof tiff);
    std::string length{static_cast<char>((exif.size() + 2) >> 8),
                       static_cast<char>((exif.size() + 2) & 0xff)};
    return jpeg.substr(0, 2) + "\xff\xe1" + length + exif + jpeg.substr(2);
}

void run(const char* name, const std::filesystem::path& helpers, int width, int height,
         const std::string& profile) {
    auto scratch = std::filesystem::temp_directory_path() / "veltrin-prepare-bench";
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directory(scratch);
    Compressor job(WorkerRequest::make("/bench/photo.jpg", scratch.string()),
                   CompressorFlows::built(), helpers);
    auto jpeg = withOrientation6(JPEGEncoder::encode(photo(width, height), 90, profile));
    FILE* file = std::fopen(job.input().c_str(), "wb");
    std::fwrite(jpeg.data(), 1, jpeg.size(), file);
    std::fclose(file);

    auto wallStart = std::chrono::steady_clock::now();
    std::clock_t processorStart = std::clock();
    auto image = SourcePreparation::decodedNow(job.input());
    auto colour = sourceColour(ImageFormat::jpeg, image.properties, image.properties.profileName);
    auto prepared = SourcePreparation::prepare(job, ImageFormat::jpeg, image, 6, colour);
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    double processor = double(std::clock() - processorStart) / CLOCKS_PER_SEC;
    std::printf("%-34s %5d × %-5d %6.2f s wall %6.2f s processor  %s\n", name, width, height, wall,
                processor,
                prepared && prepared->png() ? "decoded"
                : prepared                  ? "restaged"
                                            : "nothing");
    std::filesystem::remove_all(scratch);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: prepare-source helpers-folder [width height]\n");
        return 2;
    }
    const std::filesystem::path helpers = argv[1];
    const int width = argc == 4 ? std::atoi(argv[2]) : 4001;
    const int height = argc == 4 ? std::atoi(argv[3]) : 3001;
    run("turned, decoded", helpers, width, height, {});
    run("turned, decoded, converted", helpers, width, height, wideGamutProfile());
    run("turned losslessly", helpers, width / 16 * 16, height / 16 * 16, {});
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident size %.0f MB\n", double(usage.ru_maxrss) / 1024);
}
