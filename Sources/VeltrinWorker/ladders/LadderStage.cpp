#include "VeltrinWorker/ladders/LadderStage.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "VeltrinCore/base/RawValues.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinPlatform/FileContents.h"
#include "VeltrinPlatform/QuietRemoval.h"
#include "VeltrinPlatform/SystemMeasures.h"
#include "VeltrinWorker/image/SRGBNormalization.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PPMFile.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

constexpr raw_values::Table<LadderCodec, 3> rawValues{{
    {LadderCodec::jpeg, "jpeg"},
    {LadderCodec::webp, "webp"},
    {LadderCodec::avif, "avif"},
}};

constexpr const char* validationFailed = "Output image validation failed.";

std::string_view formatName(LadderCodec codec) {
    switch (codec) {
        case LadderCodec::jpeg:
            return "JPEG";
        case LadderCodec::webp:
            return "WebP";
        case LadderCodec::avif:
            return "AVIF";
    }
    return {};
}

// Removes the files when the scope ends, thrown or not.
class RemovedOnExit {
  public:
    explicit RemovedOnExit(std::vector<fs::path> files) : files_(std::move(files)) {}
    ~RemovedOnExit() {
        for (const auto& file : files_)
            removeQuietly(file);
    }
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;

  private:
    std::vector<fs::path> files_;
};

// The gray reference: the red sample of every pixel of the staged RGB pixels.
void writeGrayReference(const fs::path& pixels, int width, int height, const fs::path& to) {
    auto rgba = PPMFile::read(pixels, width, height);
    auto samples = rgba.pixels();
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    bytes.reserve(bytes.size() + count);
    for (std::size_t pixel = 0; pixel < count; ++pixel)
        bytes.push_back(static_cast<char>(samples[pixel * 4]));
    writeContents(to, bytes);
}

// The AVIF reference: avifdec's faithful PNG, checked against the judged size and drawn in sRGB.
void stageAVIFReference(const Compressor& job, const PixelBuffer& judged, const fs::path& to) {
    auto faithful = job.scratch() / "avif-faithful.png";
    RemovedOnExit transient({faithful});
    if (job.tools().tool("avifdec", {"--depth", "8", job.input().string(), faithful.string()}) != 0)
        throw VeltrinError(Refusals::damaged("AVIF"));
    auto source = ImageSource::open(faithful);
    if (source.typeIdentifier() != "public.png" || source.imageCount() < 1)
        throw VeltrinError(validationFailed);
    auto decoded = source.decodeRGBA8();
    if (decoded.width != judged.width || decoded.height != judged.height)
        throw VeltrinError(validationFailed);
    normalizedSRGBPNG(decoded, source.properties().iccProfile, to);
}

void encodeJPEG(const Compressor& job, const LadderStage& stage, int quality,
                const fs::path& output, std::string_view chroma) {
    removeQuietly(output);
    auto encoder = jpegliEncoder(job);
    if (!encoder)
        throw VeltrinError("Required codec cjpegli is unavailable.");
    std::vector<std::string> arguments{(stage.gray ? *stage.gray : stage.pixels).string(),
                                       output.string(),
                                       "--quiet",
                                       "-q",
                                       std::to_string(quality),
                                       std::string(chroma)};
    if (stage.profile) {
        arguments.push_back("-x");
        arguments.push_back("icc_pathname=" + stage.profile->string());
    }
    if (job.tools().toolAt(*encoder, arguments) != 0)
        throw VeltrinError(Refusals::encodeFailed("JPEG"));
}

// The crops' ssimulacra2 scores weighted by crop area, or nothing when a run fails.
std::optional<double> weightedScore(const Compressor& job, const LadderStage& stage,
                                    const fs::path& judge, const fs::path& report,
                                    LadderDeadline until) {
    double weighted = 0;
    double area = 0;
    for (std::size_t i = 0; i < stage.crops.size(); ++i) {
        auto reference = job.scratch() / JudgeProtocol::cropFileName("judge-reference", i);
        auto candidate = job.scratch() / JudgeProtocol::cropFileName("judge-candidate", i);
        if (job.tools().toolAt(judge, {reference.string(), candidate.string()}, report, false,
                               until) != 0)
            return std::nullopt;
        auto text = contentsOf(report);
        auto score = text ? JPEGFinishing::scoreText(*text) : std::nullopt;
        if (!score)
            return std::nullopt;
        const double cropArea =
            static_cast<double>(stage.crops[i].width) * static_cast<double>(stage.crops[i].height);
        weighted += *score * cropArea;
        area += cropArea;
    }
    if (area <= 0)
        return std::nullopt;
    return weighted / area;
}

}  // namespace

std::string_view rawValue(LadderCodec codec) {
    return raw_values::rawOf(rawValues, codec);
}

std::optional<LadderCodec> ladderCodecFromRawValue(std::string_view raw) {
    return raw_values::valueOf(rawValues, raw);
}

std::optional<LadderCodec> ladderCodec(ImageFormat format) {
    return ladderCodecFromRawValue(rawValue(format));
}

LadderStage stageLadder(const Compressor& job, LadderCodec codec, const PixelBuffer& judged,
                        const std::optional<fs::path>& decodedPNG, bool grayscale) {
    LadderStage stage;
    stage.codec = codec;
    stage.width = judged.width;
    stage.height = judged.height;
    stage.crops = ModernQualitySearch::judgeCrops<SSIM::Window>(judged.width, judged.height);
    const auto scratch = job.scratch();
    switch (codec) {
        case LadderCodec::jpeg: {
            stage.pixels = scratch / "jpeg-source.ppm";
            const auto profile = scratch / "jpeg-source.icc";
            if (!decodedPNG &&
                job.tools().tool("djpeg", {"-rgb", "-icc", profile.string(), "-outfile",
                                           stage.pixels.string(), job.input().string()}) != 0)
                throw VeltrinError(Refusals::damaged("JPEG"));
            std::int64_t profileBytes = 0;
            try {
                profileBytes = fileSize(profile);
            } catch (const SystemError&) {
            }
            if (grayscale) {
                stage.gray = scratch / "jpeg-source.pgm";
                writeGrayReference(stage.pixels, judged.width, judged.height, *stage.gray);
            }
            if (profileBytes >= 1)
                stage.profile = profile;
            stage.referenceImage = &judged;
            break;
        }
        case LadderCodec::webp:
            stage.pixels = decodedPNG.value_or(scratch / "decoded.png");
            if (!decodedPNG &&
                job.tools().tool("dwebp", {job.input().string(), "-o", stage.pixels.string()}) != 0)
                throw VeltrinError(Refusals::damaged("WebP"));
            break;
        case LadderCodec::avif:
            stage.pixels = decodedPNG.value_or(scratch / "avif-decoded.png");
            if (!decodedPNG)
                stageAVIFReference(job, judged, stage.pixels);
            break;
    }
    return stage;
}

void encodeRung(const Compressor& job, const LadderStage& stage, int quality,
                const fs::path& output) {
    const auto q = std::to_string(quality);
    switch (stage.codec) {
        case LadderCodec::jpeg:
            encodeJPEG(job, stage, quality, output, "--chroma_subsampling=420");
            return;
        case LadderCodec::webp:
            removeQuietly(output);
            if (job.tools().tool("cwebp", {"-quiet", "-q", q, "-m", "6", "-af", "-sharp_yuv",
                                           "-alpha_q", "100", "-metadata", "icc",
                                           stage.pixels.string(), "-o", output.string()}) != 0)
                throw VeltrinError(Refusals::encodeFailed(formatName(stage.codec)));
            return;
        case LadderCodec::avif:
            removeQuietly(output);
            if (job.tools().tool("avifenc",
                                 {"--no-overwrite", "-q", q, "-s", "4", "-j", "2", "-y", "420",
                                  "--qalpha", "100", "--cicp", "1/13/6", "-a", "color:tune=iq",
                                  stage.pixels.string(), output.string()}) != 0)
                throw VeltrinError(Refusals::encodeFailed(formatName(stage.codec)));
            return;
    }
}

void encodeJPEGli444(const Compressor& job, const LadderStage& stage, int quality,
                     const fs::path& output) {
    encodeJPEG(job, stage, quality, output, "--chroma_subsampling=444");
}

RungScores judgeRung(const Compressor& job, const LadderStage& stage, const fs::path& candidate,
                     const LadderJudges& judges, LadderDeadline until) {
    const bool jpeg = stage.codec == LadderCodec::jpeg;
    const auto decoded = job.scratch() / (jpeg ? "judge-decoded.ppm" : "judge-decoded.png");
    const auto report = job.scratch() / "judge-report.txt";
    RemovedOnExit transient({decoded, report});

    int status = 0;
    switch (stage.codec) {
        case LadderCodec::jpeg:
            status = job.tools().tool("djpeg",
                                      {"-rgb", "-outfile", decoded.string(), candidate.string()},
                                      {}, false, until);
            break;
        case LadderCodec::webp:
            status = job.tools().tool("dwebp", {candidate.string(), "-o", decoded.string()}, {},
                                      false, until);
            break;
        case LadderCodec::avif:
            status =
                job.tools().tool("avifdec", {"--depth", "8", candidate.string(), decoded.string()},
                                 {}, false, until);
            break;
    }
    if (status != 0)
        throw VeltrinError(validationFailed);
    writeCrops(job, decoded, stage.width, stage.height, stage.crops, "judge-candidate");

    RungScores scores;
    scores.butteraugli = JudgeProtocol::judgeWrittenCrops(job, judges.butteraugli,
                                                          stage.crops.size(), report, until);
    scores.ssimulacra2 = weightedScore(job, stage, judges.ssimulacra2, report, until);
    if (scores.ssimulacra2 && jpeg && stage.referenceImage && judges.globalJPEGScore)
        scores.global =
            judges.globalJPEGScore(candidate, stage.pixels, *stage.referenceImage, until);
    return scores;
}

double elapsedSeconds(const Compressor& job) {
    return std::chrono::duration<double>(Compressor::Clock::now() - job.started()).count();
}

void recordProbe(SearchBudget& budget, std::chrono::steady_clock::time_point start) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    budget.record(seconds, [](double first) { return first; });
}

}  // namespace veltrin
