/*
 * Draws the pages of an original PDF and of its copy band by band, measures both and decides
 * whether the copy still holds the original's fine detail. allPagesKeep runs a few threads on one
 * PageWorker, which hands out page indices through an atomic counter and admits pages by their
 * pixel weight. Each thread opens its own PageReaders and calls pageKeeps, which collects the band
 * measures of a page and judges them together at the end. One failed page settles the answer, so a
 * shared flag lets the pages admitted after it pass undrawn.
 */
#include "VeltrinWorker/pdf/PDFFineDetail.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "VeltrinCore/pdf/PDFPagePixels.h"
#include "VeltrinCore/quality/FineDetail.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/WeightedGate.h"

namespace veltrin {
namespace PDFFineDetail {
namespace {

constexpr std::int64_t tile = FineDetail::tile;

// The two pages' measures, band after band.
struct PageMeasures {
    FineDetail::Measure original;
    FineDetail::Measure copy;
};

bool budgetOpen(const JobContext& job) {
    return job.detailBudget().isOpen(job.clock().now());
}

bool measureBand(PageReaders& readers, int index, double scale, int width, int top, int rows,
                 PageMeasures& measures) {
    const auto original = readers.original.band(index, scale, width, top, rows);
    const auto copy = readers.copy.band(index, scale, width, top, rows);
    // Tiles can only be compared when both bands have the size asked for; any other size fails the
    // page. The measures are appended, so bands must come in order from the top.
    if (original.width != width || original.height != rows || copy.width != width ||
        copy.height != rows)
        return false;
    const auto comparison = FineDetail::compare(original.bytes, copy.bytes, width, rows);
    measures.original.append(comparison.before);
    measures.copy.append(comparison.kept);
    return true;
}

// Runs the check of each page index on this thread until none is left.
class PageWorker {
  public:
    PageWorker(const JobContext& job, const std::filesystem::path& original,
               const std::filesystem::path& copy, const std::vector<std::int64_t>& weights)
        : job_(job),
          original_(original),
          copy_(copy),
          weights_(weights),
          gate_(budget(), gateSlots) {}

    void work() {
        std::optional<PageReaders> readers;
        for (auto index = next_++; index < weights_.size(); index = next_++) {
            // The flag is read after admission, so a thread that waited here sees a failure that
            // happened meanwhile and does not open or draw anything for its page.
            WeightedGateEntry entry(gate_, weights_[index]);
            if (failed_)
                continue;
            if (!readers)
                readers = PageReaders::open(original_, copy_, [this] { return !budgetOpen(job_); });
            if (!readers || !keeps(*readers, static_cast<int>(index)))
                failed_ = true;
        }
    }

    bool failed() const { return failed_; }

  private:
    static std::int64_t budget() { return PDFPagePixels::inFlightBudget; }

    bool keeps(PageReaders& readers, int index) const {
        try {
            // An exception let out of a thread's function would end the process, so one thrown by
            // the page check counts as a page that fails.
            return pageKeeps(readers, index, job_);
        } catch (const std::exception&) {
            return false;
        }
    }

    const JobContext& job_;
    const std::filesystem::path& original_;
    const std::filesystem::path& copy_;
    const std::vector<std::int64_t>& weights_;
    WeightedGate gate_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
};

std::vector<std::int64_t> weightsOf(int pages, const std::vector<std::int64_t>& pagePixels) {
    std::vector<std::int64_t> weights(static_cast<std::size_t>(std::max(pages, 0)),
                                      PDFPagePixels::perPageCeiling);
    // With 3 pages and one listed pixel count, the first page weighs what the list says and the
    // other two keep the ceiling. Extra list entries are ignored.
    std::copy_n(pagePixels.begin(), std::min(weights.size(), pagePixels.size()), weights.begin());
    return weights;
}

}  // namespace

std::optional<PageReaders> PageReaders::open(const std::filesystem::path& original,
                                             const std::filesystem::path& copy,
                                             const std::function<bool()>& stop) {
    auto originalRenderer = PDFRenderer::open(original, stop);
    auto copyRenderer = PDFRenderer::open(copy, stop);
    auto resolutions = PDFImageResolutions::open(original);
    if (!originalRenderer || !copyRenderer || !resolutions)
        return std::nullopt;
    return PageReaders{std::move(*originalRenderer), std::move(*copyRenderer),
                       std::move(*resolutions)};
}

std::int64_t bandRows(std::int64_t width) {
    // The width must be above zero. At 2448 pixels, 5,000,000 / 2448 gives 2042 rows, cut to 63
    // whole tiles or 2016 rows. From 156,251 pixels on, the division would give no whole tile, so
    // one row of tiles is the least.
    if (width >= bandPixels / tile + 1)
        return tile;
    return bandPixels / width / tile * tile;
}

bool pageKeeps(PageReaders& readers, int index, const JobContext& job) {
    const double dpi = readers.resolutions.sharpest(index, sharpestDPI);
    if (!(dpi > 0))
        return true;
    const double scale = dpi / 72;
    // Size and scale come from the original alone and serve for both documents. A page of 612 by
    // 792 points at 288 dpi has scale 4 and becomes 2448 by 3168 pixels, drawn as bands of 2016
    // and 1152 rows.
    const auto [pointWidth, pointHeight] = readers.original.size(index);
    const auto width = static_cast<std::int64_t>(std::floor(pointWidth * scale));
    const auto height = static_cast<std::int64_t>(std::floor(pointHeight * scale));
    if (width < tile || height < tile)
        return false;
    const auto band = bandRows(width);
    // Rows below the last whole tile are not measured: a height of 1584 pixels is measured down to
    // row 1568.
    const auto measured = height / tile * tile;
    PageMeasures measures{FineDetail::Measure(width / tile, {}, {}),
                          FineDetail::Measure(width / tile, {}, {})};
    for (std::int64_t top = 0; top < measured; top += band) {
        if (!budgetOpen(job))
            return false;
        const auto rows = std::min(measured - top, band);
        if (!measureBand(readers, index, scale, static_cast<int>(width), static_cast<int>(top),
                         static_cast<int>(rows), measures))
            return false;
    }
    return FineDetail::isRetained(measures.original, measures.copy);
}

bool allPagesKeep(const JobContext& job, const std::filesystem::path& original,
                  const std::filesystem::path& copy, int pages,
                  const std::vector<std::int64_t>& pagePixels) {
    const auto weights = weightsOf(pages, pagePixels);
    PageWorker worker(job, original, copy, weights);
    // At least one thread runs even for no pages; it finds no index and the answer is true. Eight
    // cores and two pages give two threads.
    const auto threads = std::clamp<std::size_t>(
        std::min<std::size_t>(static_cast<std::size_t>(job.cores()), weights.size()), 1, gateSlots);
    job.detailBudget().begin(job.clock().now());
    {
        // Leaving this block joins the threads, so the budget span closes and the flag is read
        // only after the last page is done.
        std::vector<std::jthread> running;
        for (std::size_t n = 0; n < threads; ++n)
            running.emplace_back([&worker] { worker.work(); });
    }
    job.detailBudget().end(job.clock().now());
    return !worker.failed();
}

}  // namespace PDFFineDetail
}  // namespace veltrin
