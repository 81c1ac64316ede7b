/*
 * Draws the page regions where one image appears from two documents and scores the pairs with two
 * outside programs. judge builds a Judgement whose run walks the placements at each resolution;
 * region turns one into a padded crop and its tiles, and judgeTile draws a tile from both
 * documents, skips equal pixels and passes the rest to score. The running verdict keeps the worst
 * numbers so far, and an Ending handed back up stops the walk. The tiles share three scratch
 * files, so they are handled one after another.
 */
#include "VeltrinWorker/pdf/ladder/LadderJudge.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "VeltrinCore/pdf/ladder/LadderGeometry.h"
#include "VeltrinCore/pdf/ladder/LadderLimits.h"
#include "VeltrinMedia/pdf/PDFRenderer.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PPMFile.h"
#include "VeltrinWorker/tools/ThreadArguments.h"
#include "VeltrinWorker/tools/WeightedGate.h"

namespace veltrin::LadderJudge {
namespace {

using LadderGeometry::Rect;

constexpr std::size_t mostCropLabels = 6;

// The judge's three files, removed when the judgement ends.
struct Files {
    // A copy of this struct would delete the same files when it goes, so a judgement must hold
    // exactly one; fileNames builds it directly in the member.
    std::filesystem::path reference;
    std::filesystem::path candidate;
    std::filesystem::path report;
    ~Files() {
        removeQuietly(reference);
        removeQuietly(candidate);
        removeQuietly(report);
    }
};

// Copies a file into the dump folder without following or replacing anything there, private.
void copyExclusively(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto bytes = contentsOf(from);
    if (!bytes)
        return;
    const int descriptor =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    std::size_t done = 0;
    // write may take fewer bytes than asked: if 600,000 of 1,000,000 go out, the next call starts
    // at offset 600,000.
    while (done < bytes->size()) {
        const auto wrote = ::write(descriptor, bytes->data() + done, bytes->size() - done);
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    ::close(descriptor);
}

class Judgement {
  public:
    Judgement(const InPlaceLadder& ladder, WeightedGate& gate, const InPlaceLadder::Item& item,
              const std::filesystem::path& original, const std::filesystem::path& candidate,
              bool stopAtFailure)
        : ladder_(ladder),
          gate_(gate),
          item_(item),
          original_(original),
          candidate_(candidate),
          stop_(stopAtFailure),
          files_(fileNames(ladder, item)) {}

    std::optional<Verdict> run() {
        for (const auto& drawing : item_.placements) {
            for (const auto dpi : ladder_.rules().renderDPIs) {
                if (auto ended = region(drawing, static_cast<int>(dpi)))
                    return *ended;
            }
        }
        // With every tile equal byte for byte no program was run and the scores still hold their
        // starting values, so nothing is returned instead of a verdict without a measurement.
        if (verdict_.numbers.tiles == 0 || judgedTiles_ == 0)
            return std::nullopt;
        return verdict_;
    }

  private:
    // Some(verdict or nothing) ends the judgement; nothing goes on with the next region.
    using Ending = std::optional<std::optional<Verdict>>;

    static Files fileNames(const InPlaceLadder& ladder, const InPlaceLadder::Item& item) {
        const auto stem = "judge-" + item.pixels.stem().string();
        const auto scratch = ladder.job().scratch();
        return {scratch / (stem + "-reference.ppm"), scratch / (stem + "-candidate.ppm"),
                scratch / (stem + "-report.txt")};
    }

    Ending region(const PDFImagePlacements::Placement& drawing, int dpi) {
        const auto pastHardStop = [this] { return ladder_.age() >= ladder_.hardStop(); };
        auto original = PDFRenderer::open(original_, pastHardStop);
        auto candidate = PDFRenderer::open(candidate_, pastHardStop);
        // The outer optional is set and the inner one empty, which stops the judgement without a
        // verdict. A plain std::nullopt here would let run go on with the next region.
        if (!original || !candidate)
            return Ending(std::optional<Verdict>());
        std::optional<Rect> crop;
        try {
            if (drawing.page < original->pageCount()) {
                const auto [box, degrees] = original->mediaBox(drawing.page);
                crop = LadderGeometry::crop(drawing, LadderGeometry::page(box, degrees, dpi), dpi,
                                            ladder_.rules().cropPadding);
            }
        } catch (const std::exception&) {
            return Ending(std::optional<Verdict>());
        }
        // An image drawn twice at the same place gives one key, and its tiles are judged once. The
        // crop is tested first because the key reads it.
        if (!crop || !seen_.insert(key(drawing.page, dpi, *crop)).second)
            return std::nullopt;
        if (verdict_.numbers.crops.size() < mostCropLabels)
            verdict_.numbers.crops.push_back(LadderGeometry::cropLabel(drawing.page, dpi, *crop));
        for (const auto& tile : LadderGeometry::tiles(*crop)) {
            // Tiles are relative to the crop: a tile at x 512 in a crop at x 100 is drawn at page
            // x 612.
            const Rect placed{crop->x + tile.x, crop->y + tile.y, tile.width, tile.height};
            if (auto ended = judgeTile(*original, *candidate, drawing.page, dpi, placed))
                return ended;
        }
        return std::nullopt;
    }

    static std::string key(int page, int dpi, const Rect& crop) {
        return std::to_string(page) + "-" + std::to_string(dpi) + "-" + std::to_string(crop.x) +
               "," + std::to_string(crop.y) + "," + std::to_string(crop.width) + "," +
               std::to_string(crop.height);
    }

    Ending judgeTile(const PDFRenderer& original, const PDFRenderer& candidate, int page, int dpi,
                     const Rect& tile) {
        if (ladder_.age() >= ladder_.hardStop()) {
            verdict_.timedOut = true;
            return Ending(verdict_);
        }
        try {
            const PixelRegion region{static_cast<int>(tile.x), static_cast<int>(tile.y),
                                     static_cast<int>(tile.width), static_cast<int>(tile.height)};
            const auto before = drawn(original, page, dpi, region);
            const auto after = drawn(candidate, page, dpi, region);
            // Counted before the comparison, so this number includes equal tiles while
            // judgedTiles_ has only those that differ. Equal pixels need neither the gate nor the
            // programs.
            ++verdict_.numbers.tiles;
            if (before.bytes == after.bytes)
                return std::nullopt;
            ++judgedTiles_;
            PPMFile::write(before.bytes, region.width, region.height, files_.reference);
            PPMFile::write(after.bytes, region.width, region.height, files_.candidate);
        } catch (const std::exception&) {
            return Ending(std::optional<Verdict>());
        }
        // Entered after drawing, with the tile's pixel count as weight. The entry must live until
        // score returns, since its thread count is used for both programs.
        WeightedGateEntry admitted(gate_, tile.width * tile.height,
                                   fairShare(gate_.cores(), LadderLimits::slots));
        return score(page, dpi, tile, admitted.threads());
    }

    // The tile of the page raster at `dpi`, white where it leaves the page.
    static PixelBuffer drawn(const PDFRenderer& pdf, int page, int dpi, const PixelRegion& tile) {
        // Page sizes are in points, 72 to the inch: 612 x 792 at 150 dpi makes a raster of 1275 x
        // 1650, of which only the tile is asked for.
        const auto [width, height] = pdf.size(page);
        return pdf.renderRegion(page, width * dpi / 72, height * dpi / 72, tile);
    }

    Ending score(int page, int dpi, const Rect& tile, int threads) {
        const auto& rules = ladder_.rules();
        auto& numbers = verdict_.numbers;
        const auto paths =
            std::vector<std::string>{files_.reference.string(), files_.candidate.string()};
        const auto ssimulacra2 = scoreWith(ladder_.programs().ssimulacra2,
                                           withOptions(ssimulacra2Threads(threads), paths));
        if (!ssimulacra2)
            return Ending(std::optional<Verdict>());
        numbers.ssimulacra2 = std::min(numbers.ssimulacra2, *ssimulacra2);
        // Higher is better for this score, so the lowest is kept. A tile under the floor already
        // decides the outcome, so butteraugli is not run and its numbers leave this tile out.
        if (stop_ && *ssimulacra2 < rules.ssimulacra2Floor)
            return Ending(verdict_);
        const auto butteraugli = scoreWith(ladder_.programs().butteraugli,
                                           withOptions(paths, butteraugliThreads(threads)));
        if (!butteraugli)
            return Ending(std::optional<Verdict>());
        // Has to come before the return below, because the pictures are deleted when the judgement
        // ends. A distance equal to the limit still passes.
        if (*butteraugli > rules.butteraugliMax)
            dump(page, dpi, tile);
        // Lower is better here, so the highest is kept; on a tie the earlier tile stays the worst.
        if (*butteraugli > numbers.butteraugli) {
            numbers.worst = LadderGeometry::worstTile(page, dpi, tile, *butteraugli, *ssimulacra2);
            numbers.butteraugli = *butteraugli;
        }
        if (stop_ && *butteraugli > rules.butteraugliMax)
            return Ending(verdict_);
        return std::nullopt;
    }

    // Both programs write to the same report file, so it is read before the next one runs. A
    // program that cannot be run, fails or leaves no readable number gives nothing, which score
    // turns into an end without a verdict.
    std::optional<double> scoreWith(const std::filesystem::path& judge,
                                    const std::vector<std::string>& arguments) const {
        try {
            if (!ladder_.job()
                     .tools()
                     .toolAt(judge, arguments, {.output = files_.report})
                     .succeeded())
                return std::nullopt;
            const auto report = contentsOf(files_.report);
            return report ? JudgeProtocol::reportDistance(*report) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    void dump(int page, int dpi, const Rect& tile) const {
        const auto& folder = ladder_.job().settings().pdfImageDump;
        if (!folder || !std::filesystem::is_directory(*folder))
            return;
        const auto& reference = item_.candidate.reference;
        // Reference "12 0 R" on page 0 at 150 dpi with a tile at 612, 40 gives "12-p0-150-612-40";
        // without a space the whole reference is used.
        const auto prefix = reference.substr(0, reference.find(' ')) + "-p" + std::to_string(page) +
                            "-" + std::to_string(dpi) + "-" + std::to_string(tile.x) + "-" +
                            std::to_string(tile.y);
        // Whole seconds of job age keep repeated dumps of one tile apart; within the same second
        // the first file stays, as copyExclusively replaces nothing.
        const auto seconds = std::to_string(static_cast<std::int64_t>(ladder_.age()));
        copyExclusively(files_.reference,
                        std::filesystem::path(*folder) / (prefix + "-ref-" + seconds + ".ppm"));
        copyExclusively(files_.candidate,
                        std::filesystem::path(*folder) / (prefix + "-cand-" + seconds + ".ppm"));
    }

    const InPlaceLadder& ladder_;
    WeightedGate& gate_;
    const InPlaceLadder::Item& item_;
    const std::filesystem::path& original_;
    const std::filesystem::path& candidate_;
    bool stop_;
    Files files_;
    Verdict verdict_;
    std::int64_t judgedTiles_ = 0;
    std::set<std::string> seen_;
};

}  // namespace

// Nothing means no verdict could be reached, also when all tiles were equal. A failing tile shows
// only in the verdict's numbers, which the caller has to compare with the rules. One call at a
// time per item, since the scratch file names come from the stem of its pixels path.
std::optional<Verdict> judge(const InPlaceLadder& ladder, WeightedGate& gate,
                             const InPlaceLadder::Item& item, const std::filesystem::path& original,
                             const std::filesystem::path& candidate, bool stopAtFailure) {
    return Judgement(ladder, gate, item, original, candidate, stopAtFailure).run();
}

}  // namespace veltrin::LadderJudge
