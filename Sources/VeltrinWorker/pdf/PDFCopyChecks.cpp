/*
 * Decides whether a candidate PDF can stand for the original, and runs qpdf for the rewrite and
 * the object graph. Both validations begin with structurallyEqual, which reopens the candidate
 * under the original's stop rule and compares pages; only then are pages drawn, to be identical
 * for a lossless copy or close for a lossy one. A lossy copy must also keep fine detail, and
 * LossyVerdict carries that answer from one call to the next. In these checks a standard exception
 * while comparing or drawing counts as a failed check, whereas pdfSemanticGraph lets errors
 * through.
 */
#include "VeltrinWorker/pdf/PDFCopyChecks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/FineDetail.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/files/StreamDataFile.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/pdf/InspectedPDF.h"
#include "VeltrinWorker/pdf/PDFFineDetail.h"

namespace veltrin {
namespace {

constexpr int comparisonWidth = 612;
constexpr int comparisonHeight = 792;
constexpr double previewSide = 2'400;

// Three decimals make the comparison tolerant of rounding in a rewritten file: 612.0001 and 612
// both give "612.000".
std::string written(const PDFStructure::Box& box) {
    char text[160];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f", box[0], box[1], box[2], box[3]);
    return text;
}

// Describes a page as lines in a fixed order, so that comparing two lists also finds an added,
// missing or reordered annotation. A link without an address is written as one with an empty
// address.
std::vector<std::string> signature(const PDFStructure::Page& page) {
    std::vector<std::string> lines{std::to_string(page.rotation)};
    for (const auto& box : page.boxes)
        lines.push_back(written(box));
    for (const auto& annotation : page.annotations)
        lines.push_back(annotation.type + "|" + annotation.url.value_or("") + "|" +
                        written(annotation.bounds));
    return lines;
}

// The index is not checked here: callers compare the page counts first. Text is extracted only
// when the signatures agree.
bool pagesMatch(const CheckedPDF& original, const CheckedPDF& copy, int index) {
    const auto at = static_cast<std::size_t>(index);
    return signature(original.structure.pages[at]) == signature(copy.structure.pages[at]) &&
           original.renderer.text(index) == copy.renderer.text(index);
}

// Keeps the first three of every four bytes without blending: pixel 1 goes from bytes 4 to 6 into
// bytes 3 to 5. The input must have four one-byte channels and no padding between rows.
PixelBuffer opaque(const PixelBuffer& rgba) {
    auto rgb = PixelBuffer::make(rgba.width, rgba.height, 3, 1);
    for (std::size_t pixel = 0; pixel < rgba.bytes.size() / 4; ++pixel)
        std::copy_n(rgba.bytes.begin() + 4 * pixel, 3, rgb.bytes.begin() + 3 * pixel);
    return rgb;
}

// Every page drawn into the comparison raster within the lossy limit of the original's.
bool drawsClose(const CheckedPDF& original, const CheckedPDF& copy) {
    try {
        for (int index = 0; index < copy.renderer.pageCount(); ++index) {
            // Negated so that an infinite difference, which rasters of unequal size give, or one
            // that is no number also fails. A mean of exactly 8 is too much, and the first failing
            // page ends the drawing.
            if (!(PDFCopyChecks::meanDifference(
                      original.renderer.fitted(index, comparisonWidth, comparisonHeight),
                      copy.renderer.fitted(index, comparisonWidth, comparisonHeight)) <
                  PDFCopyChecks::lossyMeanDifferenceLimit))
                return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<CheckedPDF> CheckedPDF::open(const std::filesystem::path& file,
                                           std::function<bool()> stop) {
    auto structure = PDFStructure::read(file, InspectedPDF::mostPages);
    // An empty page list is refused too, so code holding a CheckedPDF can use page 0.
    if (!structure || structure->pages.empty() ||
        std::ranges::any_of(structure->pages, [](const auto& page) { return !page.readable; }))
        return std::nullopt;
    auto renderer = PDFRenderer::open(file, stop);
    if (!renderer || renderer->pageCount() != structure->pageCount)
        return std::nullopt;
    // The renderer got its own copy of stop; this one is kept so that candidates can be opened
    // under the same rule.
    return CheckedPDF{file, std::move(*structure), std::move(*renderer), std::move(stop)};
}

namespace PDFCopyChecks {

std::function<bool()> pastDrawingTime(const JobContext& job) {
    // Holds a reference to the job, so the job must outlive this function and every CheckedPDF
    // that stores it.
    return [&job] { return job.secondsSinceStart() >= DetailTime::ceiling; };
}

std::optional<CheckedPDF> structurallyEqual(const std::filesystem::path& candidate,
                                            const CheckedPDF& original) {
    try {
        auto copy = CheckedPDF::open(candidate, original.stop);
        // Must come before the loop, which uses the same index in both documents.
        if (!copy || copy->structure.pageCount != original.structure.pageCount)
            return std::nullopt;
        for (int index = 0; index < copy->renderer.pageCount(); ++index) {
            if (!pagesMatch(original, *copy, index))
                return std::nullopt;
        }
        return copy;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<CheckedPDF> validatedLossless(const std::filesystem::path& candidate,
                                            const CheckedPDF& original) {
    auto copy = structurallyEqual(candidate, original);
    if (!copy)
        return std::nullopt;
    try {
        for (int index = 0; index < copy->renderer.pageCount(); ++index) {
            // No tolerance is needed: the same renderer draws both files at the same size, so any
            // difference comes from the files.
            if (original.renderer.fitted(index, comparisonWidth, comparisonHeight) !=
                copy->renderer.fitted(index, comparisonWidth, comparisonHeight))
                return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return copy;
}

double meanDifference(const PixelBuffer& one, const PixelBuffer& other) {
    // Infinity fails any limit, so rasters that cannot be compared do not pass as equal, and the
    // division below never meets a zero size.
    if (one.bytes.size() != other.bytes.size() || one.bytes.empty())
        return std::numeric_limits<double>::infinity();
    std::int64_t sum = 0;
    // Bytes 10 and 20 against 13 and 19 add up to 3 + 1 = 4, a mean of 2.
    for (std::size_t n = 0; n < one.bytes.size(); ++n)
        sum += std::abs(int{one.bytes[n]} - int{other.bytes[n]});
    return static_cast<double>(sum) / static_cast<double>(one.bytes.size());
}

std::optional<CheckedPDF> validatedLossy(const JobContext& job,
                                         const std::filesystem::path& candidate,
                                         const CheckedPDF& original,
                                         const std::vector<std::int64_t>& pagePixels,
                                         LossyVerdict& verdict) {
    // Structure and closeness are checked for every candidate; only the fine-detail answer is
    // reused from an earlier one.
    auto copy = structurallyEqual(candidate, original);
    if (!copy || !drawsClose(original, *copy)) {
        verdict.refused = true;
        return std::nullopt;
    }
    // Tests whether the answer is known, not whether it is true. A known false skips the check and
    // is refused below.
    if (!verdict.keepsDetail) {
        const int pages = copy->renderer.pageCount();
        if (PDFFineDetail::allPagesKeep(job, original.file, candidate, pages, pagePixels))
            verdict.keepsDetail = true;
        else if (job.detailBudget().isOpen(job.clock().now()))
            verdict.keepsDetail = false;
        else
            verdict.refused = true;
    }
    // An unknown answer does not equal false, so this catches only a loss of detail found now or
    // by an earlier call.
    if (verdict.keepsDetail == false)
        verdict.refused = true;
    // Nothing here clears refused, so a verdict that comes in refused yields no copy even when
    // this candidate passes.
    return verdict.refused ? std::nullopt : std::move(copy);
}

// Having a result means only that qpdf ran; the caller must still look at how it ended.
std::optional<ProcessEnding> optimizePDF(const JobContext& job, const std::filesystem::path& input,
                                         const std::filesystem::path& output,
                                         std::optional<Clock::TimePoint> until) {
    try {
        return job.tools().tool("qpdf",
                                {"--recompress-flate", "--compression-level=9",
                                 "--object-streams=generate", input.string(), output.string()},
                                {.until = until});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

PDFSemanticGraph pdfSemanticGraph(const JobContext& job, const std::filesystem::path& pdf,
                                  const std::string& name, std::optional<Clock::TimePoint> until) {
    const auto json = job.scratch() / (name + ".json");
    // qpdf puts a hyphen and the object number after the prefix it is given, so "name-stream"
    // yields files starting with "name-stream-". Graphs made at the same time need different
    // names, or one would remove the other's files.
    const auto prefix = name + "-stream-";
    // Removes the graph's inputs on every way out, thrown errors included.
    struct Tidy {
        std::filesystem::path folder;
        std::string prefix;
        std::filesystem::path json;
        ~Tidy() {
            removeStartingWith(folder, prefix);
            removeQuietly(json);
        }
    } tidy{job.scratch(), prefix, json};
    const auto ending = job.tools().tool(
        "qpdf",
        {"--json", "--json-key=qpdf", "--json-stream-data=file", "--decode-level=generalized",
         "--json-stream-prefix=" + (job.scratch() / (name + "-stream")).string(), pdf.string()},
        {.output = json, .until = until});
    if (!ending.succeeded())
        throw VeltrinError(FailureKind::internal, unverifiableFeatures);
    // The graph is built before tidy is destroyed, so its files are still there while they are
    // read.
    return readPDFSemanticGraph(json, job.scratch(), prefix);
}

void renderPreview(const CheckedPDF& pdf, const std::filesystem::path& png) {
    try {
        const auto [width, height] = pdf.renderer.size(0);
        // Written so that a side that is no number also returns early; it also keeps the scale
        // below from dividing by zero.
        if (!(width > 0) || !(height > 0))
            return;
        // The scale brings the longer side to 2,400 pixels: a page of 600 by 800 is drawn at 3,
        // giving 1,800 by 2,400.
        PNGWriter::write(opaque(pdf.renderer.render(0, previewSide / std::max(width, height))),
                         png);
    } catch (const std::exception&) {
        // A preview is a courtesy: the copy is published without it.
    }
}

}  // namespace PDFCopyChecks

}  // namespace veltrin
