#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VeltrinCore/pdf/PDFImageCandidates.h"
#include "VeltrinCore/pdf/PDFImagePlacements.h"
#include "VeltrinCore/pdf/PDFImageRules.h"
#include "VeltrinCore/pdf/ladder/LadderItem.h"

// Which candidate images the in-place ladder searches, by which drawings each is judged, and
// why the others are set aside. Pure; safe from any thread.
namespace veltrin::LadderSelection {

// An image set aside, with the reason the report counts it under.
struct Exclusion {
    std::string reason;
    PDFImageCandidate candidate;
};

struct Selection {
    std::vector<LadderItem> items;    // in search order
    std::vector<Exclusion> excluded;  // in search order
};

// The report's first entries: "images" (candidates and skipped ones), "skipped" (reason →
// {"images", "bytes"}) and "candidates".
nlohmann::json scanReport(const PDFImageCandidates::Scan& scan);

// Sorts the candidates by stored bytes, largest first (equal ones by reference), and makes an
// item of each one drawn only where the walk found it, at least once with a box whose shorter
// side reaches `rules.minAreaPoints`, stored with at least `rules.minStoredBytes`. Item i's
// files are "ladder-source-<i>.jpg" and "ladder-pixels-<i>.pnm" in `scratch`, i counting the
// set-aside images too; its judged drawings are the `rules.maxPlacementsJudged` drawn at the
// lowest resolution. `counts` are the object map's reference counts.
Selection select(std::vector<PDFImageCandidate> candidates, const PDFImagePlacements::Result& walk,
                 const std::map<std::string, int>& counts, const PDFImageRules::Rules& rules,
                 const std::filesystem::path& scratch);

}  // namespace veltrin::LadderSelection
