#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "VeltrinMedia/pdf/PDFImageResolutions.h"
#include "VeltrinMedia/pdf/PDFRenderer.h"

namespace veltrin {

class JobContext;

// Whether a lossy copy of a PDF keeps the fine detail of the images on its pages: each page is
// drawn at the sharpest resolution of its images (at most 300 dpi) in horizontal bands of about
// 5,000,000 pixels, and the bands of original and copy are measured tile by tile. Time spent
// here is taken from the job's detail budget.
namespace PDFFineDetail {

inline constexpr double sharpestDPI = 300;
inline constexpr std::int64_t bandPixels = 5'000'000;
inline constexpr int gateSlots = 4;

// One thread's own documents: poppler and qpdf objects are never shared between threads.
struct PageReaders {
    PDFRenderer original;
    PDFRenderer copy;
    PDFImageResolutions resolutions;  // of the original

    // Both renderers stop drawing as soon as `stop` says so.
    static std::optional<PageReaders> open(const std::filesystem::path& original,
                                           const std::filesystem::path& copy,
                                           const std::function<bool()>& stop);
};

// Rows per band for a page `width` pixels wide: about 5,000,000 pixels, a multiple of 32.
std::int64_t bandRows(std::int64_t width);

// The check of one page (index from 0). False when the detail budget closes before it ends, or
// the page draws images at a resolution that leaves fewer than 32 pixels on a side; true for a
// page without images, which is not drawn at all.
bool pageKeeps(PageReaders& readers, int index, const JobContext& job);

// Every page checked at once on up to four threads, admitted by a gate of 80,000,000 pixels
// weighed by `pagePixels` (40,000,000 for a page the list does not cover); after the first
// page that fails, the others skip their check. Opens and closes a span of the detail budget
// around the parallel part; called from the job's thread only. A page whose documents cannot
// be opened fails.
bool allPagesKeep(const JobContext& job, const std::filesystem::path& original,
                  const std::filesystem::path& copy, int pages,
                  const std::vector<std::int64_t>& pagePixels);

}  // namespace PDFFineDetail

}  // namespace veltrin
