/*
 * Scores a compressed candidate by its worst crop. judged decodes the candidate with its codec's
 * tool, cuts it into the given windows, and hands the written files to judgeWrittenCrops, which
 * runs the judge on the pairs under a gate and reduces the distances to their maximum. Reference
 * and candidate crops are paired by the index in their file names, so the windows must keep the
 * same order in both writeCrops calls. A judge without a usable answer gives an empty optional,
 * while an image that cannot be decoded throws.
 */
#include "VeltrinWorker/tools/JudgeProtocol.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/AdmittedRuns.h"
#include "VeltrinWorker/tools/JudgeRuns.h"
#include "VeltrinWorker/tools/PPMFile.h"
#include "VeltrinWorker/tools/ThreadArguments.h"

namespace veltrin {

namespace {

const char* const validationFailed = "Output image validation failed.";
const char* const reportName = "judge-report.txt";

// Removes the named files when it goes, ignoring failures.
class RemovedOnExit {
  public:
    explicit RemovedOnExit(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}
    ~RemovedOnExit() {
        for (const auto& file : files_) {
            // The error_code overload does not throw for a failed removal, and a file that was
            // never written is no error.
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }
    // A copy would remove the files when it went, while the first object's owner might still be
    // using them.
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;

  private:
    std::vector<std::filesystem::path> files_;
};

// Goes by the first two bytes, not the extension. A file that is missing or shorter than two bytes
// gives false and is left to the image layer to refuse.
bool isBinaryPPM(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    char magic[2] = {};
    return stream.read(magic, 2) && magic[0] == 'P' && magic[1] == '6';
}

// The image's pixels as 8-bit RGBA with straight alpha. 8-bit RGB images keep their bytes, so
// the judge sees exactly what the decoder wrote; only other images are converted to sRGB.
PixelBuffer decodedForCrops(const std::filesystem::path& file, int width, int height) {
    auto source = [&] {
        try {
            return ImageSource::open(file);
        } catch (const SystemError&) {
            throw VeltrinError(FailureKind::internal, validationFailed);
        }
    }();
    if (source.imageCount() < 1)
        throw VeltrinError(FailureKind::internal, validationFailed);
    try {
        auto properties = source.properties();
        if (properties.width != width || properties.height != height)
            throw VeltrinError(FailureKind::internal, validationFailed);
        // An embedded profile is not applied on this path; palette, grey and deeper images take
        // the conversion below.
        if (properties.bitsPerComponent == 8 && properties.model == ColourModel::rgb &&
            !properties.indexed) {
            return source.decodeRGBA8();
        }
        // Deeper images are decoded at 16 bits, so the colour conversion starts from more than 8
        // bits of precision.
        auto pixels =
            properties.bitsPerComponent > 8 ? source.decodeRGBA16() : source.decodeRGBA8();
        return ColourConversion::drawnInSRGB(pixels, properties.iccProfile);
    } catch (const VeltrinError&) {
        // Replaces whatever message the image layer gave; the size mismatch thrown above also
        // passes through here unchanged in effect.
        throw VeltrinError(FailureKind::internal, validationFailed);
    }
}

MappedPixels decodedPPM(const std::filesystem::path& file, int width, int height) {
    try {
        return PPMFile::read(file, width, height);
    } catch (const SystemError&) {
        throw VeltrinError(FailureKind::internal, validationFailed);
    }
}

// One PPM per crop, each pixel composited over black: (value × alpha + 127) / 255, which
// leaves opaque pixels exactly as they are.
void writeCropFiles(std::span<const std::uint8_t> rgba, int width,
                    std::span<const SSIM::Window> crops, const std::filesystem::path& folder,
                    const std::string& prefix) {
    for (std::size_t i = 0; i < crops.size(); ++i) {
        const auto& crop = crops[i];
        auto bytes = PPMFile::header(static_cast<int>(crop.width), static_cast<int>(crop.height));
        bytes.reserve(bytes.size() + static_cast<std::size_t>(crop.width * crop.height * 3));
        for (auto y = crop.y; y < crop.y + crop.height; ++y) {
            // Rows are stepped by the full image's width, not the crop's: with width 100, crop.x
            // 10 and y 2, the row starts at byte (200 + 10) × 4 = 840. Nothing here checks that
            // the crop lies inside the image.
            auto pixel = rgba.begin() + (y * width + crop.x) * 4;
            for (auto x = 0; x < crop.width; ++x, pixel += 4) {
                // With alpha 128 a value of 200 becomes (25600 + 127) / 255 = 100; with alpha 255
                // it stays 200, and with alpha 0 it becomes 0.
                const unsigned alpha = pixel[3];
                for (int c = 0; c < 3; ++c)
                    bytes.push_back(static_cast<char>((pixel[c] * alpha + 127) / 255));
            }
        }
        writeContents(folder / JudgeProtocol::cropFileName(prefix, i), bytes);
    }
}

// Decodes `candidate` with its codec's decoder into `decoded`; whether the decoder succeeded.
bool decode(const JobContext& job, ModernQualitySearch::Codec codec,
            const std::filesystem::path& candidate, const std::filesystem::path& decoded) {
    switch (codec) {
        case ModernQualitySearch::Codec::webp:
            return job.tools()
                .tool("dwebp", {candidate.string(), "-o", decoded.string()})
                .succeeded();
        // The depth option makes the PNG 8-bit even for a deeper AVIF.
        case ModernQualitySearch::Codec::avif:
            return job.tools()
                .tool("avifdec", {"--depth", "8", candidate.string(), decoded.string()})
                .succeeded();
        // Without -rgb a grey JPEG would come out as a PGM, which isBinaryPPM does not recognise.
        case ModernQualitySearch::Codec::jpeg:
            return job.tools()
                .tool("djpeg", {"-rgb", "-outfile", decoded.string(), candidate.string()})
                .succeeded();
    }
    return false;
}

}  // namespace

void writeCrops(const JobContext& job, const std::filesystem::path& image, int width, int height,
                std::span<const SSIM::Window> crops, const std::string& prefix) {
    if (isBinaryPPM(image)) {
        auto pixels = decodedPPM(image, width, height);
        writeCropFiles(pixels.pixels(), width, crops, job.scratch(), prefix);
    } else {
        auto pixels = decodedForCrops(image, width, height);
        writeCropFiles(pixels.bytes, width, crops, job.scratch(), prefix);
    }
}

std::optional<double> judged(const JobContext& job, ModernQualitySearch::Codec codec,
                             const std::filesystem::path& candidate,
                             const std::filesystem::path& judge, int width, int height,
                             std::span<const SSIM::Window> crops) {
    if (std::min(width, height) < ModernQualitySearch::smallestJudgedSide)
        return std::nullopt;
    // The extension has to suit the decoder: djpeg writes PPM by default and dwebp PNG, while
    // avifdec chooses its format from the name.
    const auto decoded =
        job.scratch() /
        (codec == ModernQualitySearch::Codec::jpeg ? "judge-decoded.ppm" : "judge-decoded.png");
    const auto report = job.scratch() / reportName;
    // Set up before decoding, so that what a failing decoder leaves behind is removed too.
    RemovedOnExit cleanup({decoded, report});

    if (!decode(job, codec, candidate, decoded))
        throw VeltrinError(FailureKind::internal, validationFailed);
    // Replaces the previous candidate's crops; the prefix is the one judgeCrop reads by default.
    writeCrops(job, decoded, width, height, crops, "judge-candidate");
    return JudgeProtocol::judgeWrittenCrops(job, judge, crops, report);
}

namespace JudgeProtocol {

std::optional<double> judgeWrittenCrops(const JobContext& job, const std::filesystem::path& judge,
                                        std::span<const SSIM::Window> crops,
                                        const std::filesystem::path& report,
                                        std::optional<Clock::TimePoint> until) {
    std::vector<std::filesystem::path> reports;
    for (std::size_t i = 0; i < crops.size(); ++i) {
        // Gives each run a report of its own: "judge-report.txt" becomes "judge-report-0.txt" for
        // the first crop.
        auto name = report.stem().string() + "-" + std::to_string(i) + report.extension().string();
        reports.push_back(report.parent_path() / name);
    }
    RemovedOnExit cleanup(reports);
    // Sized in advance so that each run writes only its own element, which needs no lock.
    std::vector<std::optional<double>> distances(crops.size());
    // Once a crop has no distance the candidate has none: crops not yet started are skipped.
    std::atomic<bool> failed = false;
    std::vector<AdmittedRun> runs;
    for (std::size_t i = 0; i < crops.size(); ++i) {
        // The weight is the expected memory: a crop of 2,000,000 pixels counts as 122,000,000
        // bytes, so ten fit in judgeRunBudget together and an eleventh does not.
        runs.push_back(
            {crops[i].width * crops[i].height * butteraugliBytesPerPixel, [&, i](int threads) {
                 if (failed)
                     return;
                 // If this throws, `failed` stays unset and the other crops are still judged
                 // before runAdmitted rethrows.
                 distances[i] = judgeCrop(job, judge, i, threads, reports[i], until);
                 if (!distances[i])
                     failed = true;
             }});
    }
    // The temporary gate lives until this statement ends, and runAdmitted returns only after its
    // threads have finished, so no run outlasts the gate or the report files.
    runAdmitted(*judgeRunGate(job), std::move(runs));
    return worstDistance(distances);
}

// 1.2 and 0.8 give 1.2. An empty list gives 0, and a skipped crop's empty element makes the whole
// result empty.
std::optional<double> worstDistance(const std::vector<std::optional<double>>& distances) {
    double worst = 0;
    for (const auto& distance : distances) {
        if (!distance)
            return std::nullopt;
        worst = std::max(worst, *distance);
    }
    return worst;
}

std::optional<double> judgeCrop(const JobContext& job, const std::filesystem::path& judge,
                                std::size_t index, int threads, const std::filesystem::path& report,
                                std::optional<Clock::TimePoint> until,
                                std::string_view candidates) {
    const auto reference = job.scratch() / cropFileName("judge-reference", index);
    const auto cropped = job.scratch() / cropFileName(candidates, index);
    if (!runJudge(job, judge,
                  withOptions({reference.string(), cropped.string()}, butteraugliThreads(threads)),
                  reference, cropped, report, {.until = until})
             .succeeded())
        return std::nullopt;
    // Read only after a successful run, so a failed judge gives nothing instead of an exception
    // over a missing report.
    return reportDistance(requiredContentsOf(report));
}

std::string cropFileName(std::string_view prefix, std::size_t index) {
    return std::string(prefix) + "-" + std::to_string(index) + ".ppm";
}

std::optional<double> reportDistance(std::string_view report) {
    std::string_view line;
    // Without a newline, find returns npos and the clamp takes the whole rest as the line. The
    // second clamp stops remove_prefix from running past the end, so the loop finishes.
    while (line.empty() && !report.empty()) {
        auto end = std::min(report.find('\n'), report.size());
        line = report.substr(0, end);
        report.remove_prefix(std::min(end + 1, report.size()));
    }
    // A line of only spaces or tabs already ended the loop above, so it gives nothing even if a
    // number follows on the next line.
    auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    // For "  1.25 " the first kept position is 2 and the last is 5, so 4 characters remain.
    line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    double value = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // The number must fill the line, so "1.25 x" is refused; from_chars also accepts "inf" and
    // "nan", hence the finite check.
    if (error != std::errc() || end != line.data() + line.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace JudgeProtocol

}  // namespace veltrin
