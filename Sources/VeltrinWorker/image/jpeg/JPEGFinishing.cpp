#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinPlatform/files/FileDigest.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/JudgeRuns.h"
#include "VeltrinWorker/tools/PPMFile.h"
#include "VeltrinWorker/tools/PinnedTools.h"
#include "VeltrinWorker/tools/ThreadArguments.h"

namespace veltrin {

namespace {

namespace fs = std::filesystem;

// Three seconds of the budget stay for publishing whatever the measurement decides.
constexpr double closingSeconds = 3;

Clock::TimePoint budgetEnd(const JobContext& job) {
    return job.budgetEnd(closingSeconds);
}

// The measurement's scratch files, removed when it ends unless the scratch is to be kept. The
// staged reference is not among them: it serves every measurement of the job.
struct MeasurementFiles {
    MeasurementFiles(const fs::path& scratch, bool keep)
        : keep(keep),
          candidatePPM(scratch / "global-jpeg-candidate.ppm"),
          candidateStaged(scratch / "global-jpeg-candidate-srgb.ppm"),
          score(scratch / "global-jpeg-score.txt") {}
    ~MeasurementFiles() {
        if (keep)
            return;
        for (const auto* path : {&candidatePPM, &candidateStaged, &score}) {
            std::error_code ignored;
            fs::remove(*path, ignored);
        }
    }
    MeasurementFiles(const MeasurementFiles&) = delete;
    MeasurementFiles& operator=(const MeasurementFiles&) = delete;

    bool keep;  // the scratch folder is kept whole for a developer to read
    fs::path candidatePPM, candidateStaged, score;
};

std::optional<std::string> readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file && !file.eof())
        return std::nullopt;
    return text.str();
}

// The colour space and painted model of the decoded candidate, when it is an image of the
// reference's size.
std::optional<JPEGReference> decodedCandidate(const fs::path& candidate,
                                              const JPEGReference& image) {
    try {
        auto source = ImageSource::open(candidate);
        if (source.imageCount() == 0)
            return std::nullopt;
        auto properties = source.properties();
        if (properties.width != image.width || properties.height != image.height)
            return std::nullopt;
        return JPEGReference{properties.width, properties.height, properties.iccProfile,
                             properties.model == ColourModel::gray};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Pixels whose colours already read as sRGB RGB go to the judge as they are.
bool needsStaging(const JPEGReference& staging) {
    return staging.gray || !staging.iccProfile.empty();
}

// The pixels of `ppm` as the judge reads them: the file itself when its colours are sRGB RGB,
// else `to`, written in sRGB; nothing when staging fails.
std::optional<fs::path> staged(const fs::path& ppm, const JPEGReference& staging,
                               const fs::path& to) {
    if (!needsStaging(staging))
        return ppm;
    try {
        globalJPEGPixels(ppm, staging.width, staging.height, staging.iccProfile, staging.gray, to);
        return to;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The reference as the judge reads it, staged at most once per flow.
std::optional<fs::path> stagedReference(const JobContext& job, JPEGFlowState& state,
                                        const fs::path& reference, const JPEGReference& staging) {
    const auto to = job.scratch() / "global-jpeg-reference.ppm";
    const std::string key =
        reference.string() + (staging.gray ? "\ngray\n" : "\ncolour\n") + staging.iccProfile;
    if (needsStaging(staging) && state.stagedFullFrameReference == key && fs::exists(to))
        return to;
    state.stagedFullFrameReference.reset();
    auto pixels = staged(reference, staging, to);
    if (pixels && needsStaging(staging))
        state.stagedFullFrameReference = key;
    return pixels;
}

bool allGray(const PixelBuffer& rgba) {
    for (std::size_t i = 0; i < rgba.bytes.size(); i += 4) {
        if (rgba.bytes[i] != rgba.bytes[i + 1] || rgba.bytes[i] != rgba.bytes[i + 2])
            return false;
    }
    return true;
}

// The pixels in sRGB, read in `space`: a gray space reads the first channel.
PixelBuffer inSRGB(const PixelBuffer& rgba, const std::optional<ColourProfile>& space) {
    if (!space)
        return rgba;
    try {
        return ColourConversion::toSRGB(rgba, *space, 1);
    } catch (const std::exception&) {
        throw VeltrinError(FailureKind::internal,
                           "Could not normalize the full-frame JPEG comparison.");
    }
}

// What a full-frame score depends on: the judge, the reference pixels as they lie and how their
// colours read, and the candidate's bytes. A copy judged as a rung is then not decoded and
// judged again as the final candidate.
std::optional<std::string> scoreKey(const fs::path& judge, const fs::path& candidate,
                                    const fs::path& reference, const JPEGReference& image) {
    struct stat status {};
    if (::stat(reference.c_str(), &status) != 0)
        return std::nullopt;
    try {
        return "full-frame\n" + judge.string() + "\n" + reference.string() + "\n" +
               std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
               std::to_string(status.st_mtim.tv_nsec) + (image.gray ? "\ngray\n" : "\ncolour\n") +
               image.iccProfile + "\n" + fileSHA256Hex(candidate);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The judge's report on `candidate` against `reference`, measured as globalJPEGScore says.
std::optional<std::string> measuredReport(const JobContext& job, JPEGFlowState& flow,
                                          const fs::path& judge, const fs::path& candidate,
                                          const fs::path& reference, const JPEGReference& image,
                                          std::optional<Clock::TimePoint> until, int threads,
                                          const std::optional<fs::path>& decoded) {
    MeasurementFiles files(job.scratch(), job.settings().keepScratch);
    // Each run is bounded by its processor time, which a busy machine does not shorten, and
    // only the job's own end bounds its wall time: a fixed wall-time window cut photographs'
    // measurements short wherever other programs kept the processors busy.
    auto deadline = budgetEnd(job);
    if (until)
        deadline = std::min(deadline, *until);
    const int judgeThreads = threads > 0 ? threads : job.cores();
    const auto candidatePPM = decoded.value_or(files.candidatePPM);
    try {
        if (!decoded &&
            !job.tools()
                 .toolAt(
                     job.tools().helper("djpeg"),
                     {"-rgb", "-outfile", candidatePPM.string(), candidate.string()},
                     {.until = deadline, .processorSeconds = JPEGGlobalQuality::measurementSeconds})
                 .succeeded())
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto decodedImage = decodedCandidate(candidate, image);
    if (!decodedImage)
        return std::nullopt;
    auto referencePixels = stagedReference(job, flow, reference, image);
    auto candidatePixels = staged(candidatePPM, *decodedImage, files.candidateStaged);
    if (!referencePixels || !candidatePixels || job.clock().now() >= deadline)
        return std::nullopt;
    try {
        const auto judged =
            runJudge(job, judge,
                     withOptions(ssimulacra2Threads(judgeThreads),
                                 {referencePixels->string(), candidatePixels->string()}),
                     *referencePixels, *candidatePixels, files.score,
                     {.until = deadline,
                      .processorSeconds = JPEGGlobalQuality::measurementSeconds * judgeThreads,
                      .residentCeiling = JPEGGlobalQuality::residentCeiling});
        if (!judged.succeeded())
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return readText(files.score);
}

}  // namespace

bool canMeasureGlobalJPEG(const JobContext& job, int width, int height) {
    return JPEGGlobalQuality::canMeasure(width, height) && pinnedSSIMULACRA2(job) &&
           job.secondsSinceStart() + closingSeconds <= job.timeBudget();
}

std::string unmeasuredDisclosure(const JobContext& job) {
    if (job.secondsSinceStart() + closingSeconds > job.timeBudget())
        return job.runState().stoppedByTime();
    return std::string(JPEGGlobalQuality::keptSentence(true));
}

bool finalJPEGIsValid(const JobContext& job, JPEGFlowState& flow, const fs::path& candidate,
                      const JPEGReference& image, bool stagedPixels) {
    if (flow.losslessJPEG.contains(candidate))
        return true;
    auto reference = job.scratch() / "jpeg-source.ppm";
    if (!stagedPixels && !fs::exists(reference)) {
        const auto ending = job.tools().tool(
            "djpeg", {"-rgb", "-outfile", reference.string(), job.input().string()},
            {.until = budgetEnd(job)});
        if (!ending.succeeded())
            return false;
    }
    auto score = globalJPEGScore(job, flow, candidate, reference, image, std::nullopt);
    flow.qualityDisclosure =
        score ? std::string(JPEGGlobalQuality::rejected) : unmeasuredDisclosure(job);
    return JPEGGlobalQuality::accepts(score);
}

std::optional<double> globalJPEGScore(const JobContext& job, JPEGFlowState& flow,
                                      const fs::path& candidate, const fs::path& reference,
                                      const JPEGReference& image,
                                      std::optional<Clock::TimePoint> until, int threads,
                                      const std::optional<fs::path>& decoded) {
    if (!canMeasureGlobalJPEG(job, image.width, image.height))
        return std::nullopt;
    auto judge = pinnedSSIMULACRA2(job);
    if (!judge)
        return std::nullopt;
    const auto key = scoreKey(*judge, candidate, reference, image);
    if (key) {
        if (auto known = job.runState().judgeReports.recall(*key))
            return JPEGFinishing::scoreText(*known);
    }
    auto report =
        measuredReport(job, flow, *judge, candidate, reference, image, until, threads, decoded);
    if (!report)
        return std::nullopt;
    if (key)
        job.runState().judgeReports.remember(*key, *report);
    return JPEGFinishing::scoreText(*report);
}

void globalJPEGPixels(const fs::path& ppm, int width, int height, const std::string& space,
                      bool gray, const fs::path& to) {
    auto mapped = PPMFile::read(ppm, width, height);
    // An unreadable profile leaves the pixels in sRGB, as the image layer reads such files.
    auto profile = space.empty() ? std::nullopt : ColourProfile::fromICC(space);
    auto model = profile ? profile->model().value_or(ColourModel::cmyk) : ColourModel::rgb;
    bool grayStaging = gray && (!profile || model == ColourModel::gray);
    if (!grayStaging && model != ColourModel::rgb)
        throw VeltrinError(FailureKind::internal,
                           "Could not stage the full-frame JPEG comparison.");
    PixelBuffer rgba{width, height, 4, 1, {mapped.pixels().begin(), mapped.pixels().end()}};
    if (grayStaging && !allGray(rgba))
        throw VeltrinError(FailureKind::internal, "Gray reference decode has unequal channels.");
    auto srgb = inSRGB(rgba, profile);
    try {
        PPMFile::write(srgb.bytes, width, height, to);
    } catch (const std::exception&) {
        throw VeltrinError(FailureKind::internal,
                           "Could not write the full-frame JPEG comparison.");
    }
}

void moveJPEG(JPEGFlowState& flow, const fs::path& from, const fs::path& to) {
    auto& marked = flow.losslessJPEG;
    marked.erase(to);
    // Never onto an existing file: callers move only to free names.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        throw SystemError(errno, "move", from.string());
    if (marked.erase(from) > 0)
        marked.insert(to);
}

namespace JPEGFinishing {

std::optional<double> scoreText(std::string_view output) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = output.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::nullopt;
    auto number =
        parseWholeDecimal(output.substr(first, output.find_last_not_of(blanks) - first + 1));
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

}  // namespace JPEGFinishing

}  // namespace veltrin
