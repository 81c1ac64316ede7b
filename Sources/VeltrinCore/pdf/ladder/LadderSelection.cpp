/*
 * Sorts candidate images into a search list and a list of exclusions with reasons. select orders
 * the candidates, drops the drawings too small to judge, asks reasonAgainst for an objection and,
 * when there is none, lets itemOf build the item with its file names, byte limit and fresh rung
 * search. The sort has to come first, because the position in sorted order numbers the scratch
 * files.
 */
#include "VeltrinCore/pdf/ladder/LadderSelection.h"

#include <algorithm>
#include <cmath>

namespace veltrin::LadderSelection {
namespace {

using PDFImagePlacements::Placement;

// A length, not an area, although the limit it is held against is called minAreaPoints: a box of
// 100 by 20 gives 20.
double shorterSide(const Placement& drawing) {
    return std::min(drawing.bbox[2] - drawing.bbox[0], drawing.bbox[3] - drawing.bbox[1]);
}

double resolution(const Placement& drawing) {
    return std::min(drawing.dpiX, drawing.dpiY);
}

int countOf(const std::map<std::string, int>& counts, const std::string& reference) {
    const auto found = counts.find(reference);
    return found == counts.end() ? 0 : found->second;
}

// The reason the image is set aside, or an empty text when it is searched.
std::string reasonAgainst(const PDFImageCandidate& candidate,
                          const std::vector<Placement>& drawings,
                          const std::vector<Placement>& kept,
                          const PDFImagePlacements::Result& walk,
                          const std::map<std::string, int>& counts,
                          const PDFImageRules::Rules& rules) {
    // The first test that applies names the reason, so an undrawn image is reported as unplaced
    // even if it is also under the byte limit.
    if (drawings.empty())
        return "unplaced";
    // Both counts must agree exactly. With 3 references counted and 2 sites walked, one use
    // escaped the walk, and replacing the stream would change that use unjudged.
    if (countOf(counts, candidate.reference) != countOf(walk.sites, candidate.reference))
        return "also used where no drawing is judged";
    if (kept.empty())
        return "drawn too small to judge";
    if (candidate.storedBytes < rules.minStoredBytes)
        return "under " + std::to_string(rules.minStoredBytes) + " bytes";
    return {};
}

LadderItem itemOf(const PDFImageCandidate& candidate, std::vector<Placement> kept,
                  std::size_t allDrawings, std::size_t index, const PDFImageRules::Rules& rules,
                  const std::filesystem::path& scratch) {
    // Lowest resolution comes first, so that the cut below keeps the drawings that show the
    // image's pixels largest; equal ones stay in walk order.
    std::stable_sort(kept.begin(), kept.end(), [](const Placement& a, const Placement& b) {
        return resolution(a) < resolution(b);
    });
    kept.resize(std::min(kept.size(), static_cast<std::size_t>(rules.maxPlacementsJudged)));
    LadderItem item;
    item.candidate = candidate;
    item.placements = std::move(kept);
    item.source = scratch / ("ladder-source-" + std::to_string(index) + ".jpg");
    item.pixels = scratch / ("ladder-pixels-" + std::to_string(index) + ".pnm");
    item.beat = candidate.storedBytes;
    item.search = PDFImageRules::RungSearch(static_cast<std::int64_t>(rules.ladder.size()));
    // allDrawings still includes the drawings dropped as too small: 5 drawings, 1 of them too
    // small, with a limit of 3 give "judged 3 of 5 drawings".
    if (item.placements.size() < allDrawings)
        item.note = "judged " + std::to_string(item.placements.size()) + " of " +
                    std::to_string(allDrawings) + " drawings";
    return item;
}

}  // namespace

nlohmann::json scanReport(const PDFImageCandidates::Scan& scan) {
    auto images = static_cast<std::int64_t>(scan.candidates.size());
    auto skipped = nlohmann::json::object();
    for (const auto& [reason, counted] : scan.skipped) {
        // 3 candidates and skip groups of 2 and 1 give 6 images.
        images += counted.count;
        skipped[reason] = {{"images", counted.count}, {"bytes", counted.bytes}};
    }
    return {{"images", images}, {"skipped", skipped}, {"candidates", scan.candidates.size()}};
}

Selection select(std::vector<PDFImageCandidate> candidates, const PDFImagePlacements::Result& walk,
                 const std::map<std::string, int>& counts, const PDFImageRules::Rules& rules,
                 const std::filesystem::path& scratch) {
    // References compare as text, so among equal sizes 10 0 R comes before 9 0 R; the tie-break
    // keeps the file numbers independent of the input order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.storedBytes != b.storedBytes ? a.storedBytes > b.storedBytes
                                              : a.reference < b.reference;
    });
    Selection selection;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto& candidate = candidates[index];
        const auto found = walk.placements.find(candidate.reference);
        const auto drawings =
            found == walk.placements.end() ? std::vector<Placement>{} : found->second;
        std::vector<Placement> kept;
        std::copy_if(
            drawings.begin(), drawings.end(), std::back_inserter(kept),
            [&](const Placement& drawing) { return shorterSide(drawing) >= rules.minAreaPoints; });
        auto reason = reasonAgainst(candidate, drawings, kept, walk, counts, rules);
        if (!reason.empty())
            selection.excluded.push_back({std::move(reason), candidate});
        else
            selection.items.push_back(
                itemOf(candidate, std::move(kept), drawings.size(), index, rules, scratch));
    }
    return selection;
}

}  // namespace veltrin::LadderSelection
