#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/base/ProcessRunner.h"
#include "VeltrinCore/pdf/PDFSemanticGraph.h"
#include "VeltrinMedia/pdf/PDFRenderer.h"
#include "VeltrinMedia/pdf/PDFStructure.h"

namespace veltrin {

class JobContext;

// A PDF the job holds as the original or as a candidate copy: its structure and its renderer,
// which stops drawing as soon as `stop` says so.
struct CheckedPDF {
    std::filesystem::path file;
    PDFStructure structure;
    PDFRenderer renderer;
    std::function<bool()> stop;

    // Nothing when libqpdf or poppler cannot open it, it is encrypted, has a page that cannot
    // be read, or has more pages than the job accepts.
    static std::optional<CheckedPDF> open(const std::filesystem::path& file,
                                          std::function<bool()> stop);
};

// The checks and qpdf runs of the PDF job on candidate copies. Everything runs on the job's
// thread; nothing here changes the original.
namespace PDFCopyChecks {

// Whether the job has run past the time its drawings of pages may take: the longest its detail
// work may run, whatever shortens that work itself.
std::function<bool()> pastDrawingTime(const JobContext& job);

// The candidate reopened when it has the original's page count and, page by page, the same
// rotation, text, five boxes and annotations (type, web address and bounds, in order).
std::optional<CheckedPDF> structurallyEqual(const std::filesystem::path& candidate,
                                            const CheckedPDF& original);

// structurallyEqual, and each page drawn into a 612 × 792 raster the same byte for byte as the
// original's.
std::optional<CheckedPDF> validatedLossless(const std::filesystem::path& candidate,
                                            const CheckedPDF& original);

// What the lossy checks of one family of copies have learnt so far: whether the copies keep
// fine detail (nothing while unknown), and whether one was refused.
struct LossyVerdict {
    std::optional<bool> keepsDetail;
    bool refused = false;
};

// structurallyEqual, each page drawn into a 612 × 792 raster within a mean absolute difference
// below 8 of the original's, and then, unless `verdict` already knows, the fine-detail check of
// every page in parallel (weighed by `pagePixels`). A failure sets `verdict.refused`; a loss of
// fine detail sets `keepsDetail` to false while the detail budget is open and leaves it unknown
// once the budget has closed. Never throws.
std::optional<CheckedPDF> validatedLossy(const JobContext& job,
                                         const std::filesystem::path& candidate,
                                         const CheckedPDF& original,
                                         const std::vector<std::int64_t>& pagePixels,
                                         LossyVerdict& verdict);

// The mean absolute difference of two rasters of the same size over all their bytes.
double meanDifference(const PixelBuffer& one, const PixelBuffer& other);

inline constexpr double lossyMeanDifferenceLimit = 8;

// qpdf's lossless rewrite with recompressed Flate streams and object streams: how qpdf ended
// (timed out past `until`), nothing when it cannot be found or run.
std::optional<ProcessEnding> optimizePDF(const JobContext& job, const std::filesystem::path& input,
                                         const std::filesystem::path& output,
                                         std::optional<Clock::TimePoint> until);

// The object graph of `pdf` through qpdf's JSON view with stream data in files named after
// `name` in the scratch folder, which are removed whatever happens. Throws the runner's error,
// "Could not verify PDF document features." for a status other than 0, and the graph's errors.
PDFSemanticGraph pdfSemanticGraph(const JobContext& job, const std::filesystem::path& pdf,
                                  const std::string& name, std::optional<Clock::TimePoint> until);

// The first page drawn for its media box with a long side of 2,400 pixels as an opaque PNG;
// nothing is written when it cannot be drawn or written.
void renderPreview(const CheckedPDF& pdf, const std::filesystem::path& png);

inline constexpr const char* unverifiableFeatures = "Could not verify PDF document features.";

}  // namespace PDFCopyChecks

}  // namespace veltrin
