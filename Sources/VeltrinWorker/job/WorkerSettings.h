#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrin {

// What the worker's environment may change, read once when a job starts into typed values.
// Seconds are read by limitSeconds and may only lower their limit; a number that is unset or
// does not read is nothing. Paths and texts are the variable's text, nothing when unset.
struct WorkerSettings {
    std::optional<double> timeBudget;              // VELTRIN_TIME_BUDGET: may only shorten 100 s
    bool keepScratch = false;                      // VELTRIN_KEEP_SCRATCH set: nothing is tidied
    std::optional<double> detailBudget;            // VELTRIN_DETAIL_BUDGET_SECONDS
    std::optional<double> detailCeiling;           // VELTRIN_DETAIL_CEILING_SECONDS
    std::optional<std::string> heifDecoder;        // VELTRIN_HEIF_DEC: a fallback reference decoder
    std::optional<std::string> balancedNextRules;  // VELTRIN_BALANCED_NEXT_RULES
    std::optional<std::string> ssimulacra2;        // VELTRIN_SSIMULACRA2
    std::optional<std::string> butteraugli;        // VELTRIN_BUTTERAUGLI
    std::optional<std::string> cjpegli;            // VELTRIN_CJPEGLI
    std::optional<std::string> videoRules;         // VELTRIN_VIDEO_RULES
    std::optional<std::string> x264;               // VELTRIN_X264: when none is pinned beside us
    std::optional<double> x264StallSeconds;        // VELTRIN_X264_STALL_SECONDS
    // The PDF image ladder's limits, which may only lower its own: VELTRIN_PDF_IMAGE_LATEST_START
    // and VELTRIN_PDF_IMAGE_HARD_STOP in seconds, VELTRIN_PDF_IMAGE_SCRATCH_CAP in bytes (a
    // whole number, parseWholeNumber).
    std::optional<double> pdfImageLatestStart;
    std::optional<double> pdfImageHardStop;
    std::optional<std::int64_t> pdfImageScratchCap;
    // VELTRIN_PDF_IMAGE_EVIDENCE set, even empty: every replaced image is judged again.
    bool pdfImageEvidence = false;
    // VELTRIN_PDF_IMAGE_DUMP: a folder for the tiles the ladder's judge rejects (a diagnostic).
    std::optional<std::string> pdfImageDump;
    // VELTRIN_VIDEO_TEST_MUX_FAIL; read only by builds made for tests, nothing otherwise.
    std::optional<std::string> videoTestMuxFail;
    // VELTRIN_CORES (JobCores::parsedSetting): the cores the job may keep busy; may only lower
    // the processors it may run on.
    std::optional<int> cores;

    // The one reading of the worker's environment.
    static WorkerSettings fromEnvironment();

    // The search time budget in seconds.
    double timeBudgetSeconds() const;
};

}  // namespace veltrin
