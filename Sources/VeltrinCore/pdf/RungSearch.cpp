/*
 * Narrows two bounds to the lowest passing rung; next() only reads the state and record() moves
 * it. With five rungs, 4 passes, 1 fails, 2 passes, and 2 is chosen.
 */
#include "VeltrinCore/pdf/RungSearch.h"

namespace veltrin::PDFImageRules {

std::optional<std::int64_t> RungSearch::next() const {
    if (stopped_)
        return std::nullopt;
    if (gated_)
        return high_ - low_ < 2 ? std::nullopt : std::optional<std::int64_t>((low_ + high_) / 2);
    // The first probe is the top rung, `count_ - 1`. An empty ladder gives nothing at once, since
    // -1 is not below -1.
    return low_ < cap_ - 1 ? std::optional<std::int64_t>(cap_ - 1) : std::nullopt;
}

void RungSearch::record(Verdict verdict) {
    auto rung = next();
    if (!rung)
        return;
    probes_.push_back(*rung);
    switch (verdict) {
        case Verdict::passes:
            high_ = *rung;
            gated_ = true;
            break;
        case Verdict::fails:
            // The first judged rung is the heaviest worth encoding; when it fails, no lighter
            // rung will pass.
            low_ = gated_ ? *rung : count_ - 1;
            gated_ = true;
            break;
        case Verdict::tooLarge:
            (gated_ ? low_ : cap_) = *rung;
            break;
        case Verdict::stopped:
            stopped_ = true;
            break;
    }
}

std::optional<std::int64_t> RungSearch::chosen() const {
    return high_ < count_ ? std::optional<std::int64_t>(high_) : std::nullopt;
}

}  // namespace veltrin::PDFImageRules
