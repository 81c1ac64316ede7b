#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinWorker/pdf/ladder/InPlaceLadder.h"

// The in-place ladder's first steps: asking qpdf for chosen streams as files, reading the
// content the placement walk needs, and choosing the images to search. All run on the ladder's
// calling thread, except `extract` and `takeDataFile`, which staging also calls.
namespace veltrin::LadderPreparation {

// The data files qpdf writes for the streams `references` names, decoded to `decodeLevel`,
// named from `prefix` in the scratch folder; empty when the list is empty, the job age has
// reached `deadline`, qpdf is missing, fails or passes the deadline, or its JSON has another
// shape. An extraction that ends with the job's age at or past `deadline` marks the ladder as
// stopped by time. The caller takes the files with takeDataFile.
std::map<std::string, std::filesystem::path> extract(InPlaceLadder& ladder,
                                                     const std::vector<std::string>& references,
                                                     std::string_view decodeLevel,
                                                     const std::string& prefix, double deadline);

// The bytes of a data file that `extract` named with `prefix`, at most `limit` of them, and the
// file removed. Nothing, and the file left alone, when it is not a regular file directly in the
// scratch folder whose name begins with the prefix; nothing for a larger or unreadable file.
std::optional<std::vector<std::uint8_t>> takeDataFile(const InPlaceLadder& ladder,
                                                      const std::filesystem::path& file,
                                                      const std::string& prefix,
                                                      std::int64_t limit);

// Removes what is left in the scratch folder of the files `extract` wrote with `prefix`.
void sweep(const InPlaceLadder& ladder, const std::string& prefix);

// The decoded bytes of every page content stream and form XObject that qpdf could read, by
// reference.
std::map<std::string, std::vector<std::uint8_t>> contentStreams(InPlaceLadder& ladder);

// The items to search, in search order, after recording the scan and the walk in `report` and
// noting the images set aside with the ladder. No items when the latest probe start has passed
// or the walk could not read everything.
std::vector<InPlaceLadder::Item> prepare(InPlaceLadder& ladder, nlohmann::json& report);

}  // namespace veltrin::LadderPreparation
