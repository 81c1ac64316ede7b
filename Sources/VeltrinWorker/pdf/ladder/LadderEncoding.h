#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "VeltrinWorker/pdf/ladder/InPlaceLadder.h"

// The in-place ladder's file-making steps: staging each image's stored JPEG once, encoding one
// rung of it with cjpegli, and writing a document in which chosen streams are replaced.
namespace veltrin::LadderEncoding {

// Stages every given item that is neither ready nor unusable, in batches through qpdf, each
// batch's items in parallel: afterwards each is ready (with its source file, `beat` and
// `sampling`) or unusable with a note. When the hard stop or the scratch ceiling is reached
// the remaining items become unusable. Called from the ladder's thread.
void stage(InPlaceLadder& ladder, const std::vector<InPlaceLadder::Item*>& items);

// Rung `rung` of the item's ladder: its source decoded by djpeg and encoded by cjpegli at the
// rung's quality, cached in the item. Nothing when the scratch ceiling would be passed (the
// ladder then stops for disk) or a tool is missing, fails or writes nothing. One thread at a
// time per item.
std::optional<InPlaceLadder::Encoded> encode(InPlaceLadder& ladder, InPlaceLadder::Item& item,
                                             std::int64_t rung);

// Writes `target`: the working copy rewritten by qpdf with each pair's image stream replaced
// by its encoding. False when there is nothing to replace, the scratch ceiling would be passed
// (the target is then left alone), or qpdf fails; otherwise a failed target is removed.
bool write(InPlaceLadder& ladder,
           const std::vector<std::pair<InPlaceLadder::Item*, InPlaceLadder::Encoded>>& pairs,
           const std::filesystem::path& target);

}  // namespace veltrin::LadderEncoding
