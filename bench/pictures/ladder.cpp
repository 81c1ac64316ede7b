// Times one Balanced-next ladder run on a photograph staged by bench/pictures/ladder, with the real
// outside programs beside the dev build's worker, and extrapolates the megapixels that fit the
// worker's time budget. Arguments: helpers folder, scratch folder, format (jpeg, webp, avif).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/jpeg/JPEGCandidates.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/ladders/BalancedNextLadder.h"
#include "VeltrinWorker/ladders/LadderPipelineChecks.h"

using namespace veltrin;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ladder <helpers> <scratch> <jpeg|webp|avif>\n");
        return 2;
    }
    const fs::path helpers = argv[1];
    const fs::path scratch = argv[2];
    const std::string format = argv[3];
    const auto imageFormat = imageFormatFromRawValue(format).value();
    const auto extension = std::string(fileExtension(imageFormat));
    Compressor job(
        WorkerRequest::make((scratch / ("source." + extension)).string(), scratch.string()),
        CompressorFlows::built(), helpers);
    const auto judged = ImageSource::open(job.input()).decodeRGBA8();
    const auto reference = DecodedImage::inSRGB(judged, false);
    ReferenceRaster referenceRaster(reference);
    JPEGFlowState jpegFlow;
    const double megapixels = static_cast<double>(judged.width) * judged.height / 1e6;

    const auto start = std::chrono::steady_clock::now();
    auto result = balancedNext(
        job, imageFormat, judged, std::nullopt, false, scratch / ("result." + extension),
        pipelineLadderChecks(job, jpegFlow, jpegReference(reference, false), referenceRaster));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto codec = ladderCodec(imageFormat).value();
    const double perMegapixel = seconds / megapixels;
    std::printf(
        "%s: %.2f MP in %.1f s (%s, %lld -> %lld bytes): %.2f s/MP measured, %.2f s/MP "
        "planned; %.1f MP fit %.0f s at the measured rate, the up-front estimate "
        "admits up to %.1f MP\n",
        format.c_str(), megapixels, seconds,
        !result               ? "not applied"
        : result->isWritten() ? "written"
                              : "kept",
        static_cast<long long>(fileSize(job.input())),
        static_cast<long long>(
            result && result->isWritten() ? fileSize(scratch / ("result." + extension)) : 0),
        perMegapixel, ladderSecondsPerMegapixel(codec), Compressor::timeBudget() / perMegapixel,
        Compressor::timeBudget(), Compressor::timeBudget() / ladderSecondsPerMegapixel(codec));
    return 0;
}
