#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VeltrinMedia/pdf/PDFStructure.h"

namespace veltrin {

class JobContext;

// What the inspection of a PDF's working copy hands to the rest of the PDF job.
struct InspectedPDF {
    nlohmann::json document;  // qpdf's JSON view, without stream data
    std::vector<std::string> pages;
    std::vector<std::int64_t> pagePixels;  // image pixels drawn on each page
    PDFStructure original;
    // The document holds something only an in-place rewrite keeps.
    bool keepInPlace = false;

    // The object map inside `document`.
    const nlohmann::json& objects() const;

    // Inspects the job's working copy (never changing it): qpdf's JSON view into "pdf.json",
    // the feature walk and the actions, archival metadata, the image pixels of each page, then
    // the pages and annotations libqpdf reads and the inline images poppler finds on each page
    // (counted with the page's other images). Throws VeltrinError with the first refusal's
    // sentence, and the runner's or the file system's error when qpdf cannot start or
    // "pdf.json" cannot be sized or read.
    static InspectedPDF of(const JobContext& job);

    // The most pages a document may have.
    static constexpr std::int64_t mostPages = 100;
    // The longest page side, in points (200 inches).
    static constexpr double longestSide = 14'400;
    static constexpr std::int64_t mostJSONBytes = 20'000'000;
    // The most checks (one about every eleven content operators) reading all pages' content
    // may take, from the first page on.
    static constexpr std::int64_t mostContentChecks = 2'000'000;
};

}  // namespace veltrin
