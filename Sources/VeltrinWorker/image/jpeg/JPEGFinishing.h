#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinWorker/image/jpeg/JPEGFlowState.h"
#include "VeltrinWorker/tools/ToolRunner.h"

namespace veltrin {

class JobContext;

// The image a JPEG copy is judged against: its size, and how the colours of its pixels (the
// binary PPM "jpeg-source.ppm" in the scratch folder) are to be read. A monochrome JPEG's own
// decode reads as gray in the JPEG's colour space.
struct JPEGReference {
    int width = 0;
    int height = 0;
    // The colour space of the reference pixels as ICC bytes; empty for sRGB (for the platform's
    // gray when `gray` is set).
    std::string iccProfile;
    // The image is painted in shades of gray.
    bool gray = false;
};

// The worker's last word on a JPEG copy: a copy is published only when it holds exactly the
// working copy's image or its full-frame ssimulacra2 score reaches JPEGGlobalQuality::floor.
// A full-frame measurement writes fixed names in the job's scratch folder ("global-jpeg-…"),
// so measurements of one job run one after another, never at once. The reference is staged for
// the judge once per flow ("global-jpeg-reference.ppm", when its colours need converting) and
// stays for the flow's later measurements; pixels already in sRGB go to the judge as they are.

// Whether a full-frame measurement may start now: the size is within the judge's memory
// allowance, the pinned ssimulacra2 is found, and 3 s of the job's time budget remain.
bool canMeasureGlobalJPEG(const JobContext& job, int width, int height);

// Why a copy is kept when no full-frame score could be had: once the job's time for a
// measurement has run out (less than 3 s of its budget left), the time sentence, with the run
// marked as stopped by time (RunState::stoppedByTime); else JPEGGlobalQuality::unmeasured.
std::string unmeasuredDisclosure(const JobContext& job);

// The gate for a finished JPEG candidate. A candidate in the flow's losslessJPEG passes at once.
// Otherwise the reference pixels are "jpeg-source.ppm" (decoded from the working copy by djpeg
// when absent and not `stagedPixels`; a djpeg run that fails answers false), the full-frame
// score is measured, and the flow's qualityDisclosure is set to the rejected sentence when a
// score was obtained and to unmeasuredDisclosure() when none was, whether or not the copy
// passes.
// Throws only when djpeg cannot be found or the runner fails while decoding the reference.
bool finalJPEGIsValid(const JobContext& job, JPEGFlowState& flow,
                      const std::filesystem::path& candidate, const JPEGReference& image,
                      bool stagedPixels);

// The full-frame ssimulacra2 score of the JPEG `candidate` against `reference`, a binary PPM of
// the image's size, measured by djpeg and the pinned judge within the job's budget less 3 s and
// `until`, each run within JPEGGlobalQuality::measurementSeconds of processor time a thread,
// the judge under JPEGGlobalQuality::residentCeiling on `threads` threads (the job's cores when
// 0). `decoded`, when given, holds the candidate as `djpeg -rgb` decodes it, which then does not
// run again (the caller's file stays). A score the job already measured for the same bytes
// against the same reference is answered again without measuring; the reference is staged once
// per flow. Every failure gives no score; never throws. The candidate's "global-jpeg-" files are
// removed on every way out unless VELTRIN_KEEP_SCRATCH is set.
std::optional<double> globalJPEGScore(const JobContext& job, JPEGFlowState& flow,
                                      const std::filesystem::path& candidate,
                                      const std::filesystem::path& reference,
                                      const JPEGReference& image,
                                      std::optional<Clock::TimePoint> until, int threads = 0,
                                      const std::optional<std::filesystem::path>& decoded = {});

// Writes the binary PPM `ppm` of `width` × `height`, whose colours are in `space` (ICC bytes,
// empty for sRGB), as an 8-bit sRGB binary PPM at `to`, the container the judge reads fastest.
// With `gray` and a gray (or no) space every pixel must be gray. Throws the PPM reader's error,
// or exactly one of "Gray reference decode has unequal channels.", "Could not stage the
// full-frame JPEG comparison.", "Could not normalize the full-frame JPEG comparison.", "Could not
// write the full-frame JPEG comparison.".
void globalJPEGPixels(const std::filesystem::path& ppm, int width, int height,
                      const std::string& space, bool gray, const std::filesystem::path& to);

// Renames the JPEG `from` to `to` (both in the scratch folder) and moves its lossless mark in
// `flow` with it. `to` must be a free name. On failure throws SystemError; `from` keeps its mark
// and `to` has lost any mark it had.
void moveJPEG(JPEGFlowState& flow, const std::filesystem::path& from,
              const std::filesystem::path& to);

namespace JPEGFinishing {

// The score a judge's output gives: the whole text, without white space at either end, read as
// one finite decimal number; nothing otherwise.
std::optional<double> scoreText(std::string_view output);

}  // namespace JPEGFinishing

}  // namespace veltrin
