/*
 * Reads the environment into one settings value, passing the variables through small helpers that
 * give text, seconds or mere presence. Unset and unreadable numbers both end as nothing, so users
 * of the settings have one case to handle. The values are a snapshot that later changes to the
 * environment do not reach.
 */
#include "VeltrinWorker/job/WorkerSettings.h"

#include <cstdlib>

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/protocol/JobCores.h"

namespace veltrin {

namespace {

constexpr double longestTimeBudget = 100;

// Copies the text, since getenv's pointer may not outlive a change to the environment. A variable
// set to nothing gives an empty string, which still counts as set.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<double> seconds(const char* name) {
    const auto text = variable(name);
    return text ? limitSeconds(*text) : std::nullopt;
}

}  // namespace

WorkerSettings WorkerSettings::fromEnvironment() {
    WorkerSettings settings;
    settings.timeBudget = seconds("VELTRIN_TIME_BUDGET");
    // Presence alone decides: VELTRIN_KEEP_SCRATCH=0 turns this on too.
    settings.keepScratch = variable("VELTRIN_KEEP_SCRATCH").has_value();
    settings.detailBudget = seconds("VELTRIN_DETAIL_BUDGET_SECONDS");
    settings.detailCeiling = seconds("VELTRIN_DETAIL_CEILING_SECONDS");
    settings.heifDecoder = variable("VELTRIN_HEIF_DEC");
    settings.balancedNextRules = variable("VELTRIN_BALANCED_NEXT_RULES");
    settings.ssimulacra2 = variable("VELTRIN_SSIMULACRA2");
    settings.butteraugli = variable("VELTRIN_BUTTERAUGLI");
    settings.cjpegli = variable("VELTRIN_CJPEGLI");
    settings.videoRules = variable("VELTRIN_VIDEO_RULES");
    settings.x264 = variable("VELTRIN_X264");
    settings.x264StallSeconds = seconds("VELTRIN_X264_STALL_SECONDS");
    settings.pdfImageLatestStart = seconds("VELTRIN_PDF_IMAGE_LATEST_START");
    settings.pdfImageHardStop = seconds("VELTRIN_PDF_IMAGE_HARD_STOP");
    const auto scratchCap = variable("VELTRIN_PDF_IMAGE_SCRATCH_CAP");
    settings.pdfImageScratchCap = scratchCap ? parseWholeNumber(*scratchCap) : std::nullopt;
    settings.pdfImageEvidence = variable("VELTRIN_PDF_IMAGE_EVIDENCE").has_value();
    settings.pdfImageDump = variable("VELTRIN_PDF_IMAGE_DUMP");
    // The temporary string gives getenv a NUL-ended name and lives until the call is over.
    const auto cores = variable(std::string(JobCores::environmentKey).c_str());
    settings.cores = cores ? JobCores::parsedSetting(*cores) : std::nullopt;
#ifdef VELTRIN_TEST_HOOKS
    settings.videoTestMuxFail = variable("VELTRIN_VIDEO_TEST_MUX_FAIL");
#endif
    return settings;
}

// A setting of 30 gives 30; with none, the 100 stands.
double WorkerSettings::timeBudgetSeconds() const {
    return shorterOf(timeBudget, longestTimeBudget);
}

}  // namespace veltrin
