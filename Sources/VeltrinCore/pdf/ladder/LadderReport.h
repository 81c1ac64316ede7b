#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "VeltrinCore/pdf/ladder/LadderItem.h"

// The in-place ladder's decisions about its items between rounds and at the end: which files
// may go, whom the final check judges again, the report's rows and the update document that
// replaces image streams. Pure; called from the ladder's own thread between phases.
namespace veltrin::LadderReport {

// Forgets every encoding but the search's chosen rung and returns the files that can go: those
// encodings, the source when the item is unusable or decided, and always the pixel file.
std::vector<std::filesystem::path> tidy(LadderItem& item);

// Some other item of `others` (by identity) has a drawing on one of `item`'s pages whose box
// overlaps one of `item`'s with positive area.
bool overlaps(const LadderItem& item, const std::vector<const LadderItem*>& others);

// One report row per item, in order; `replaced` are the items whose streams the ladder's file
// replaces, `ladder` the rules' quality settings.
nlohmann::json rows(const std::vector<const LadderItem*>& items,
                    const std::vector<const LadderItem*>& replaced,
                    const std::vector<std::int64_t>& ladder);

// The qpdf update document ("qpdf": [{"jsonversion": 2}, objects]) giving each item's stream
// its replacement dictionary and the encoding's file as data; a later pair for the same image
// replaces an earlier one. Keys sorted.
std::string updateDocument(const std::vector<std::pair<const LadderItem*, LadderEncoded>>& pairs);

}  // namespace veltrin::LadderReport
