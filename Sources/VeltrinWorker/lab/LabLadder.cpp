#include "VeltrinWorker/lab/LabLadder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/containers/HEIFContainer.h"
#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/SourceColour.h"
#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinPlatform/FileDigest.h"
#include "VeltrinPlatform/SystemMeasures.h"
#include "VeltrinWorker/image/SourcePreparation.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/job/WorkingCopy.h"
#include "VeltrinWorker/ladders/LadderStage.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {

namespace {

namespace fs = std::filesystem;

nlohmann::json measure(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The format the working copy's content declares; a generic HEIF counts as HEIC only when its
// container codes nothing but HEVC.
ImageFormat sourceFormat(const ImageSource& source) {
    const auto type = source.typeIdentifier().value_or("");
    std::optional<bool> codesOnlyHEVC;
    if (type == heifUTI || type == uti(ImageFormat::heic)) {
        if (auto container = HEIFContainer::read(source.bytes()))
            codesOnlyHEVC = container->codesOnlyHEVC();
    }
    auto format = imageFormatFromUTI(type, codesOnlyHEVC);
    if (!format)
        throw VeltrinError(Refusals::unsupportedFormat);
    return *format;
}

// The first image, only when it is painted in 8-bit RGB or gray.
DecodedImage supportedImage(const ImageSource& source) {
    if (source.imageCount() < 1)
        throw VeltrinError(Refusals::unsupportedColourMode);
    const auto properties = source.properties();
    if (properties.bitsPerComponent > 8 || properties.model == ColourModel::cmyk)
        throw VeltrinError(Refusals::unsupportedColourMode);
    try {
        return DecodedImage::firstOf(source);
    } catch (const VeltrinError&) {
        throw VeltrinError(Refusals::unsupportedColourMode);
    }
}

// Encoders take an int; a setting beyond its range is passed at the range's end, which every
// encoder refuses as it refuses any other quality it does not know.
int encoderQuality(long setting) {
    return static_cast<int>(std::clamp<long>(setting, INT_MIN, INT_MAX));
}

}  // namespace

nlohmann::json labLadder(const JobContext& job, const std::vector<long>& settings,
                         const std::vector<fs::path>& candidates) {
    const auto start = job.clock().now();
    const fs::path original(job.request().input);
    makeWorkingCopy(original, SourceFacts::of(original), job.input());

    const auto source = SourcePreparation::source(job.input());
    const auto format = sourceFormat(source);
    const auto codec = ladderCodec(format);
    if (!codec)
        throw VeltrinError(FailureKind::internal, "No Balanced-next ladder for this format.");

    const auto image = supportedImage(source);
    const auto colour = sourceColour(format, image.properties, image.properties.profileName);
    const bool grayscale = image.properties.model == ColourModel::gray;
    if (format == ImageFormat::jpeg && grayscale)
        job.runState().jpegReferenceGraySpace = image.properties.iccProfile;
    const int orientation = image.properties.orientation >= 1 && image.properties.orientation <= 8
                                ? image.properties.orientation
                                : 1;
    const auto prepared = SourcePreparation::prepare(job, format, image, orientation, colour);
    const auto& judged = prepared ? prepared->image : image;

    const auto butteraugli = pinnedJudge(job);
    if (!butteraugli)
        throw VeltrinError(FailureKind::internal, "The pinned butteraugli_main is unavailable.");
    const auto ssimulacra2 = pinnedSSIMULACRA2(job);
    if (!ssimulacra2)
        throw VeltrinError(FailureKind::internal, "The pinned ssimulacra2 is unavailable.");

    const auto stage = stageLadder(job, *codec, judged.pixels,
                                   prepared ? prepared->png() : std::nullopt, grayscale);
    writeCrops(job, stage.pixels, stage.width, stage.height, stage.crops, "judge-reference");
    const double stageSeconds = job.clock().secondsSince(start);

    const JPEGReference reference{judged.width(), judged.height(), judged.properties.iccProfile,
                                  judged.properties.model == ColourModel::gray};
    const LadderJudges judges{
        *butteraugli, *ssimulacra2,
        [&job, &reference](const fs::path& candidate, const fs::path& referencePixels,
                           const PixelBuffer&, LadderDeadline until) {
            return globalJPEGScore(job, candidate, referencePixels, reference, until);
        }};
    const bool jpeg = *codec == LadderCodec::jpeg;
    const std::string extension(fileExtension(format));

    // The measures every record shares, and the time they took from `measured`.
    auto judgedRecord = [&](const fs::path& file, Clock::TimePoint measured) {
        const auto scores = judgeRung(job, stage, file, judges);
        nlohmann::json record{
            {"butteraugli_max", measure(scores.butteraugli)},
            {"ssimulacra2", measure(jpeg ? scores.global : scores.ssimulacra2)},
            {"prediction_ssimulacra2", measure(scores.ssimulacra2)},
            {"bytes", fileSize(file)},
            {"sha256", fileSHA256Hex(file)},
        };
        record["measure_seconds"] = job.clock().secondsSince(measured);
        return record;
    };

    auto rungs = nlohmann::json::array();
    for (long setting : settings) {
        const auto name = "rung-" + std::to_string(setting) + "." + extension;
        const auto encodeStart = job.clock().now();
        encodeRung(job, stage, encoderQuality(setting), job.scratch() / name);
        const double encodeSeconds = job.clock().secondsSince(encodeStart);
        auto record = judgedRecord(job.scratch() / name, job.clock().now());
        record["setting"] = setting;
        record["file"] = name;
        record["encode_seconds"] = encodeSeconds;
        rungs.push_back(std::move(record));
    }

    auto judgedFiles = nlohmann::json::array();
    const auto copy = job.scratch() / ("candidate." + extension);
    for (const auto& candidate : candidates) {
        std::error_code ignored;
        fs::remove(copy, ignored);
        fs::copy_file(candidate, copy);
        auto record = judgedRecord(copy, job.clock().now());
        record["file"] = candidate.string();
        judgedFiles.push_back(std::move(record));
        fs::remove(copy, ignored);
    }

    return {
        {"schema", 1},
        {"codec", rawValue(*codec)},
        {"width", stage.width},
        {"height", stage.height},
        {"grayscale", stage.gray.has_value()},
        {"icc_embedded", stage.profile.has_value()},
        {"crops", stage.crops.size()},
        {"stage_seconds", stageSeconds},
        {"rungs", std::move(rungs)},
        {"judged", std::move(judgedFiles)},
        {"judges",
         {{"butteraugli_code_sha256", ModernQualitySearch::judgeCodeSHA256()},
          {"ssimulacra2_code_sha256", BalancedNext::ssimulacra2CodeSHA256()}}},
    };
}

}  // namespace veltrin
