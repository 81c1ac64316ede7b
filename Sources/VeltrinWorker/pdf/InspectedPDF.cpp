/*
 * Inspects the working copy of a PDF and refuses, by throwing, a document the job cannot take.
 * InspectedPDF::of fixes the order: qpdf's JSON view comes first, because the feature walk, the
 * metadata check, the page list and the first pixel counts all read it. The structure reader then
 * supplies pages and annotations, and the renderer adds the inline images. Two results build up on
 * the way: pagePixels is counted from the objects and then added to, and keepInPlace starts from
 * the feature walk and can be turned on by an annotation but not off again.
 */
#include "VeltrinWorker/pdf/InspectedPDF.h"

#include <algorithm>
#include <fstream>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/pdf/PDFInspection.h"
#include "VeltrinCore/pdf/PDFPagePixels.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/pdf/PDFCopyChecks.h"

namespace veltrin {
namespace {

// Bounds how much of the unpacked metadata is held in memory, however large the stream grows when
// decoded.
constexpr std::size_t mostMetadataBytes = 1'000'000;

nlohmann::json readQPDFJSON(const JobContext& job) {
    const auto file = job.scratch() / "pdf.json";
    const auto ending = job.tools().tool(
        "qpdf", {"--json", "--json-stream-data=none", job.input().string()}, {.output = file});
    // The size is tested before the file is read, so an oversized view is not loaded into memory.
    // A view of exactly 20,000,000 bytes still passes.
    if (!ending.succeeded() || fileSize(file) > InspectedPDF::mostJSONBytes)
        throw VeltrinError(FailureKind::refusal, Refusals::pdfLockedOrDamaged);
    return PDFInspection::parsedDocument(requiredContentsOf(file));
}

std::string leadingText(const std::filesystem::path& file, std::size_t limit) {
    std::ifstream stream(file, std::ios::binary);
    std::string text(limit, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(limit));
    // Cuts the buffer to what was read: a 300-byte file leaves 300 characters of the limit, and a
    // file that did not open leaves an empty text.
    text.resize(static_cast<std::size_t>(stream.gcount()));
    return text;
}

// Any failure here means the metadata declares nothing.
bool catalogMetadataDeclaresArchival(const JobContext& job, const nlohmann::json& objects) {
    const auto metadata = PDFInspection::metadataObject(objects);
    if (!metadata)
        return false;
    const auto file = job.scratch() / "catalog-metadata.xmp";
    bool archival = false;
    try {
        const auto ending = job.tools().tool(
            "qpdf",
            {"--show-object=" + metadata->first + "," + metadata->second, "--filtered-stream-data",
             "--decode-level=generalized", job.input().string()},
            {.output = file});
        // The output is read only when qpdf succeeded, so a partly written stream is not searched.
        archival = ending.succeeded() &&
                   PDFInspection::declaresArchival(leadingText(file, mostMetadataBytes));
    } catch (const std::exception&) {
        archival = false;
    }
    // Placed after the try block so that the file also goes when qpdf or the search threw.
    removeQuietly(file);
    return archival;
}

// Sorts each annotation into one of three outcomes: a link with a web address passes, a feature
// that can be kept in place sets the flag, and any other throws its refusal. The flag is not
// cleared here, so what the feature walk found stands.
void inspectAnnotations(const PDFStructure::Page& page, bool& keepInPlace) {
    for (const auto& annotation : page.annotations) {
        if (annotation.type == "Link" && annotation.url)
            continue;
        // A link without a web address also comes here, under its type "Link". An annotation
        // without a type is passed as nothing, not as an empty name.
        const auto feature = Refusals::pdfFeatureFromAnnotation(
            annotation.type.empty() ? std::nullopt
                                    : std::optional<std::string_view>(annotation.type));
        if (!Refusals::keptInPlace(feature))
            throw VeltrinError(FailureKind::refusal, Refusals::sentence(feature));
        keepInPlace = true;
    }
}

PDFStructure inspectPages(const JobContext& job, bool& keepInPlace) {
    auto structure = PDFStructure::read(job.input(), InspectedPDF::mostPages);
    if (!structure)
        throw VeltrinError(FailureKind::refusal, Refusals::pdfLockedOrDamaged);
    if (structure->pageCount < 1)
        throw VeltrinError(FailureKind::refusal, Refusals::pdfNoPages);
    if (structure->pageCount > InspectedPDF::mostPages)
        throw VeltrinError(FailureKind::refusal, Refusals::pdfTooManyPages(structure->pageCount));
    for (const auto& page : structure->pages) {
        if (!page.readable)
            throw VeltrinError(FailureKind::refusal, Refusals::pdfLockedOrDamaged);
        // The third and fourth values of this box are compared as its width and height. A side of
        // exactly 14,400 points passes.
        const auto& media = page.boxes[0];
        // Written so that a side of no number is no side within the limit.
        if (!(media[2] <= InspectedPDF::longestSide && media[3] <= InspectedPDF::longestSide))
            throw VeltrinError(FailureKind::refusal, Refusals::pdfPageTooLarge);
        inspectAnnotations(page, keepInPlace);
    }
    // The structure sits inside an optional, so without the explicit move the return would copy
    // every page.
    return std::move(*structure);
}

// Adds the pixels of the inline images each page draws, which no object lists, reading every
// page's content once without drawing it. Refuses a document whose pages take more operators
// to read than any the job could draw in its time.
void addInlineImages(const JobContext& job, std::int64_t pageCount,
                     std::vector<std::int64_t>& pagePixels) {
    const auto renderer = PDFRenderer::open(job.input(), PDFCopyChecks::pastDrawingTime(job));
    // Pages are matched by index from here on, so the renderer must count as many pages as the
    // structure reader did.
    if (!renderer || renderer->pageCount() != pageCount)
        throw VeltrinError(FailureKind::refusal, Refusals::pdfLockedOrDamaged);
    // Grows the list but does not shrink it: 3 counts for 5 pages become 5 with two zeros, while 5
    // counts for 3 pages stay 5. Without this the loop below could write past the end.
    pagePixels.resize(static_cast<std::size_t>(std::max<std::int64_t>(
                          pageCount, static_cast<std::int64_t>(pagePixels.size()))),
                      0);
    // One allowance serves the whole document and is not renewed for each page. At about eleven
    // operators a check, 2,000,000 checks cover some 22 million operators.
    auto checksLeft = InspectedPDF::mostContentChecks;
    for (int index = 0; index < pageCount; ++index) {
        const auto pixels = renderer->inlineImagePixels(index, checksLeft);
        if (!pixels)
            throw VeltrinError(FailureKind::refusal, Refusals::pdfTooComplex);
        pagePixels[static_cast<std::size_t>(index)] += *pixels;
    }
}

}  // namespace

const nlohmann::json& InspectedPDF::objects() const {
    return PDFInspection::objectMap(document);
}

InspectedPDF InspectedPDF::of(const JobContext& job) {
    InspectedPDF inspection;
    inspection.document = readQPDFJSON(job);
    inspection.keepInPlace = PDFInspection::keepsInPlace(inspection.document);
    if (catalogMetadataDeclaresArchival(job, inspection.objects()))
        throw VeltrinError(FailureKind::refusal,
                           Refusals::sentence(Refusals::PDFFeature::printProfile));
    inspection.pages = PDFInspection::pageList(inspection.document);
    inspection.pagePixels = PDFPagePixels::perPage(inspection.objects(), inspection.pages);
    // A first check on the listed images alone, so that a document already too heavy is refused
    // before its pages are opened and read.
    PDFInspection::requireDrawablePages(inspection.pagePixels);
    inspection.original = inspectPages(job, inspection.keepInPlace);
    addInlineImages(job, inspection.original.pageCount, inspection.pagePixels);
    // Repeated because the inline images have raised the counts since the first check.
    PDFInspection::requireDrawablePages(inspection.pagePixels);
    return inspection;
}

}  // namespace veltrin
