/*
 * Turns the state of ladder items into lists of files to delete, overlap answers, JSON report rows
 * and qpdf's update document, without touching the disk itself. Of these steps tidy alone changes
 * an item: it drops encodings but leaves the verdicts. The rung chosen by an item's search is the
 * key into both its encodings and its verdicts. overlaps and rows compare items by address, so
 * callers must pass pointers to the same objects, not to copies.
 */
#include "VeltrinCore/pdf/ladder/LadderReport.h"

#include <algorithm>

namespace veltrin::LadderReport {
namespace {

using PDFImagePlacements::Placement;

// The strict comparisons leave out boxes that only touch: x ranges 0 to 10 and 10 to 20 share an
// edge but no area, as 10 < 10 fails.
bool overlap(const Placement& a, const Placement& b) {
    return a.page == b.page && a.bbox[0] < b.bbox[2] && b.bbox[0] < a.bbox[2] &&
           a.bbox[1] < b.bbox[3] && b.bbox[1] < a.bbox[3];
}

nlohmann::json numbers(const LadderJudged& judged) {
    return {{"ssimulacra2", judged.ssimulacra2},
            {"butteraugli", judged.butteraugli},
            {"tiles", judged.tiles},
            {"worst", judged.worst}};
}

nlohmann::json drawings(const LadderItem& item) {
    auto list = nlohmann::json::array();
    for (const auto& drawing : item.placements)
        list.push_back({{"page", drawing.page},
                        {"bbox", drawing.bbox},
                        {"dpiX", drawing.dpiX},
                        {"dpiY", drawing.dpiY}});
    return list;
}

// The search records rung indices, while the report lists the quality settings at those indices;
// at() throws if the ladder is shorter than the one searched.
nlohmann::json probes(const LadderItem& item, const std::vector<std::int64_t>& ladder) {
    auto list = nlohmann::json::array();
    for (const auto rung : item.search.probes())
        list.push_back(ladder.at(static_cast<std::size_t>(rung)));
    return list;
}

// Setting, size and trial scores are added only for a replaced image; a chosen rung that replaced
// nothing adds at most its crops.
void addChosen(nlohmann::json& row, const LadderItem& item, bool replaced,
               const std::vector<std::int64_t>& ladder) {
    const auto chosen = item.search.chosen();
    if (!chosen)
        return;
    const auto encoded = item.encoded.find(*chosen);
    const auto judged = item.judged.find(*chosen);
    if (replaced && encoded != item.encoded.end()) {
        row["q"] = ladder.at(static_cast<std::size_t>(*chosen));
        row["bytes"] = encoded->second.bytes;
        if (judged != item.judged.end())
            row["probe"] = numbers(judged->second);
    }
    // The final verdict's crops take precedence, and row adds those itself.
    if (!item.final && judged != item.judged.end())
        row["crops"] = judged->second.crops;
}

nlohmann::json row(const LadderItem& item, bool replaced, const std::vector<std::int64_t>& ladder) {
    const auto& candidate = item.candidate;
    nlohmann::json row{{"ref", candidate.reference},
                       {"w", candidate.width},
                       {"h", candidate.height},
                       {"components", candidate.components},
                       {"stored", candidate.storedBytes},
                       {"sampling", item.sampling},
                       {"beat", item.beat},
                       {"drawings", drawings(item)},
                       {"probes", probes(item, ladder)}};
    addChosen(row, item, replaced, ladder);
    if (item.final) {
        row["crops"] = item.final->crops;
        row["final"] = numbers(*item.final);
    }
    if (item.note)
        row["note"] = *item.note;
    return row;
}

}  // namespace

std::vector<std::filesystem::path> tidy(LadderItem& item) {
    std::vector<std::filesystem::path> gone;
    const auto chosen = item.search.chosen();
    for (auto entry = item.encoded.begin(); entry != item.encoded.end();) {
        if (chosen && entry->first == *chosen) {
            ++entry;
            continue;
        }
        gone.push_back(entry->second.file);
        // erase returns the following entry, so the loop must not advance again here.
        entry = item.encoded.erase(entry);
    }
    // An item can be tidied more than once, so the source or pixel path may come back again and
    // name a file that is already gone.
    if (item.unusable || !item.search.next())
        gone.push_back(item.source);
    gone.push_back(item.pixels);
    return gone;
}

bool overlaps(const LadderItem& item, const std::vector<const LadderItem*>& others) {
    for (const auto* other : others) {
        // An item does not overlap itself, even where its image is drawn twice on the same spot.
        if (other == &item)
            continue;
        for (const auto& a : item.placements) {
            if (std::any_of(other->placements.begin(), other->placements.end(),
                            [&](const Placement& b) { return overlap(a, b); }))
                return true;
        }
    }
    return false;
}

nlohmann::json rows(const std::vector<const LadderItem*>& items,
                    const std::vector<const LadderItem*>& replaced,
                    const std::vector<std::int64_t>& ladder) {
    auto list = nlohmann::json::array();
    for (const auto* item : items) {
        const bool isReplaced = std::find(replaced.begin(), replaced.end(), item) != replaced.end();
        list.push_back(row(*item, isReplaced, ladder));
    }
    return list;
}

std::string updateDocument(const std::vector<std::pair<const LadderItem*, LadderEncoded>>& pairs) {
    auto objects = nlohmann::json::object();
    for (const auto& [item, encoded] : pairs)
        objects["obj:" + item->candidate.reference] = {
            {"stream",
             {{"dict", item->candidate.replacementDictionary()},
              {"datafile", encoded.file.string()}}}};
    auto document = nlohmann::json::object();
    document["qpdf"] = nlohmann::json::array({nlohmann::json{{"jsonversion", 2}}, objects});
    // dump throws on text that is not valid UTF-8, so the data file's path has to be UTF-8.
    return document.dump();
}

}  // namespace veltrin::LadderReport
