/*
 * Stages one image once, then encodes it at each given setting and scores those rungs and the
 * given candidate files against that stage, answering a single JSON report. The preparation runs
 * in sequence, and a missing codec or judge ends the call before any rung is encoded. After it,
 * each rung and candidate becomes a queued closure, and nothing queued runs until runAdmitted is
 * called near the end. The closures share the stage, one gate and one mutex, and each fills its
 * own slot in a result vector, so the report follows the order of the arguments and not the order
 * of finishing.
 */
#include "VeltrinWorker/lab/LabLadder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinPlatform/files/FileDigest.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/ImagePreparation.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/job/WorkingCopy.h"
#include "VeltrinWorker/ladders/LadderStage.h"
#include "VeltrinWorker/tools/AdmittedRuns.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {

namespace {

namespace fs = std::filesystem;

// Keeps the key in the record with a null, so a measure that was not taken can't be mistaken for a
// score of 0.
nlohmann::json measure(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Encoders take an int; a setting beyond its range is passed at the range's end, which every
// encoder refuses as it refuses any other quality it does not know.
int encoderQuality(long setting) {
    // With a 64-bit long, a bare cast would wrap 4294967386 to 90, an ordinary quality; clamped
    // first, it becomes 2147483647.
    return static_cast<int>(std::clamp<long>(setting, INT_MIN, INT_MAX));
}

}  // namespace

nlohmann::json labLadder(const JobContext& job, const std::vector<long>& settings,
                         const std::vector<fs::path>& candidates) {
    // Taken before the copy, so "stage_seconds" covers copying, preparing, finding the judges,
    // staging and writing the crops.
    const auto start = job.clock().now();
    const fs::path original(job.request().input);
    makeWorkingCopy(original, SourceFacts::of(original), job.input());

    const auto prepared = prepareImage(job);
    const auto codec = ladderCodec(prepared.format);
    if (!codec)
        throw VeltrinError(FailureKind::internal, "No Balanced-next ladder for this format.");
    const auto& judged = prepared.reference;
    const bool grayscale = prepared.grayscale;
    const auto format = prepared.format;

    // Both judges are looked up before staging, so a missing one fails the call before that work
    // is spent.
    const auto butteraugli = pinnedJudge(job);
    if (!butteraugli)
        throw VeltrinError(FailureKind::internal, "The pinned butteraugli_main is unavailable.");
    const auto ssimulacra2 = pinnedSSIMULACRA2(job);
    if (!ssimulacra2)
        throw VeltrinError(FailureKind::internal, "The pinned ssimulacra2 is unavailable.");

    const auto stage = stageLadder(job, *codec, judged.pixels, prepared.preparedPNG, grayscale);
    writeCrops(job, stage.pixels, stage.width, stage.height, stage.crops, "judge-reference");
    const double stageSeconds = job.clock().secondsSince(start);

    const auto& reference = prepared.jpeg;
    JPEGFlowState jpegFlow;
    const LadderJudges judges{
        *butteraugli, *ssimulacra2,
        [&job, &jpegFlow, &reference](const fs::path& candidate, const fs::path& decoded,
                                      const fs::path& referencePixels, const PixelBuffer&,
                                      LadderDeadline until, int threads) {
            // The state and the reference are captured by reference and must outlive the runs. The
            // unnamed pixel buffer goes unused because the prepared JPEG reference takes its
            // place.
            return globalJPEGScore(job, jpegFlow, candidate, referencePixels, reference, until,
                                   threads, decoded);
        }};
    const bool jpeg = *codec == LadderCodec::jpeg;
    const std::string extension(fileExtension(format));

    // Every rung and every candidate is encoded and judged at once, their encoders and judges
    // admitted by one gate; the full-frame measures share fixed file names and so take turns.
    auto gate = judgeRunGate(job);
    // Also guards jpegFlow, which the full-frame measures of all runs share.
    std::mutex turn;
    const auto sharedJudges = takingTurns(judges, turn);

    // The measures every record shares, and the time they took from `measured`.
    auto judgedRecord = [&](const fs::path& file, Clock::TimePoint measured,
                            const std::string& tag) {
        // No deadline is passed, so a slow measure is not cut short here; the tag keeps the
        // transient files of runs judged side by side apart.
        const auto scores = judgeRung(job, stage, file, sharedJudges, std::nullopt,
                                      {.tag = tag, .gate = gate.get()});
        nlohmann::json record{
            {"butteraugli_max", measure(scores.butteraugli)},
            {"ssimulacra2", measure(jpeg ? scores.global : scores.ssimulacra2)},
            {"prediction_ssimulacra2", measure(scores.ssimulacra2)},
            {"bytes", fileSize(file)},
            {"sha256", fileSHA256Hex(file)},
        };
        // Read after the size and digest are taken, so it includes them and any wait for the gate
        // or for a turn.
        record["measure_seconds"] = job.clock().secondsSince(measured);
        return record;
    };

    // Sized up front, so runs can write their own elements at once without a lock or a
    // reallocation.
    std::vector<nlohmann::json> rungs(settings.size());
    std::vector<AdmittedRun> runs;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        runs.push_back(
            {0, [&, i](int) {
                 const long setting = settings[i];
                 const auto name = "rung-" + std::to_string(setting) + "." + extension;
                 // Started before the gate is entered, so "encode_seconds" includes the wait for
                 // admission.
                 const auto encodeStart = job.clock().now();
                 {
                     // The inner block gives the admission back before judging, which asks the
                     // same gate for room.
                     WeightedGateEntry encoding(
                         *gate, encoderBytes(stage),
                         encoderThreads(stage, fairShare(gate->cores(), settings.size())));
                     encodeRung(job, stage, encoderQuality(setting), job.scratch() / name,
                                encoding.threads());
                 }
                 const double encodeSeconds = job.clock().secondsSince(encodeStart);
                 // The tag uses the position, not the setting: for settings 80 and 80 both files
                 // are named rung-80, but the tags are -rung0 and -rung1.
                 auto record = judgedRecord(job.scratch() / name, job.clock().now(),
                                            "-rung" + std::to_string(i));
                 record["setting"] = setting;
                 record["file"] = name;
                 record["encode_seconds"] = encodeSeconds;
                 rungs[i] = std::move(record);
             }});
    }

    std::vector<nlohmann::json> judgedFiles(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        runs.push_back({0, [&, i](int) {
                            const auto copy = job.scratch() /
                                              ("candidate-" + std::to_string(i) + "." + extension);
                            std::error_code ignored;
                            // copy_file throws when its destination exists, so a leftover is
                            // removed first; if that removal fails, the copy reports it.
                            fs::remove(copy, ignored);
                            fs::copy_file(candidates[i], copy);
                            auto record = judgedRecord(copy, job.clock().now(),
                                                       "-candidate" + std::to_string(i));
                            record["file"] = candidates[i].string();
                            judgedFiles[i] = std::move(record);
                            fs::remove(copy, ignored);
                        }});
    }
    // The runs' own threads only wait: the gate weighs their encoders and judges. A setting
    // given twice names one rung file, so then the rungs go one after another.
    const bool distinct =
        std::set<long>(settings.begin(), settings.end()).size() == settings.size();
    // Settings 80 and 85 with one candidate give a width of 3; settings 80 and 80 give 1, which
    // makes the candidates wait their turn too. The floor of 1 covers a call with no runs.
    WeightedGate outer(0, distinct ? std::max<std::int64_t>(1, std::ssize(runs)) : 1);
    runAdmitted(outer, std::move(runs));

    return {
        {"schema", 1},
        {"codec", rawValue(*codec)},
        {"width", stage.width},
        {"height", stage.height},
        {"grayscale", stage.gray.has_value()},
        {"icc_embedded", stage.profile.has_value()},
        {"crops", stage.crops.size()},
        {"stage_seconds", stageSeconds},
        {"rungs", nlohmann::json(std::move(rungs))},
        {"judged", nlohmann::json(std::move(judgedFiles))},
        {"judges",
         {{"butteraugli_code_sha256", ModernQualitySearch::judgeCodeSHA256()},
          {"ssimulacra2_code_sha256", BalancedNext::ssimulacra2CodeSHA256()}}},
    };
}

}  // namespace veltrin
