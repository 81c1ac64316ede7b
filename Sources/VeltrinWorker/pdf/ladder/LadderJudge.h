#pragma once

#include <filesystem>
#include <optional>

#include "VeltrinWorker/pdf/ladder/InPlaceLadder.h"
#include "VeltrinWorker/tools/WeightedGate.h"

// The in-place ladder's judge: renders the regions where an image is drawn in the original and
// in a trial document, tile by tile at each of the rules' resolutions, and scores every tile
// pair that differs with both pinned judges under the ladder's judge gate.
namespace veltrin::LadderJudge {

struct Verdict {
    InPlaceLadder::Judged numbers;
    bool timedOut = false;  // the hard stop came first; the numbers are those so far
};

// The worst scores of the item's drawings in `candidate` against `original`. With
// `stopAtFailure` it returns at the first tile that fails the rules. Nothing when nothing could
// be judged: no crop of 8 pixels, every tile identical, a document or page that cannot be
// drawn, a tile file that cannot be written, or a judge that fails or gives no number. Each
// tile pair is scored once admitted by `gate`, with the threads it grants. Its files
// ("judge-<stem>-…" after the item's pixel file) are removed on every way out; two calls for
// one item must not run at once.
std::optional<Verdict> judge(const InPlaceLadder& ladder, WeightedGate& gate,
                             const InPlaceLadder::Item& item, const std::filesystem::path& original,
                             const std::filesystem::path& candidate, bool stopAtFailure);

}  // namespace veltrin::LadderJudge
