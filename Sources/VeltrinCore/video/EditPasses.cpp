#include "VeltrinCore/video/EditPasses.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace veltrin::EditPasses {

namespace {

// What one edit plays of the samples it is sent, [begin, end) of them: its first and last played
// samples in decoding order, and its earliest and latest presentation times; nothing when it
// plays none. `known` is false when a played sample's time is not known.
struct Played {
    std::size_t first = std::numeric_limits<std::size_t>::max();
    std::size_t last = 0;
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    std::int64_t latest = std::numeric_limits<std::int64_t>::min();
    bool known = true;
};

std::optional<Played> playedOf(std::span<const Sent> edit,
                               std::span<const std::int64_t> presented) {
    std::optional<Played> played;
    for (const auto& sample : edit) {
        if (!sample.plays)
            continue;
        if (!played)
            played.emplace();
        played->first = std::min(played->first, sample.sample);
        played->last = std::max(played->last, sample.sample);
        if (sample.sample >= presented.size()) {
            played->known = false;
            continue;
        }
        played->earliest = std::min(played->earliest, presented[sample.sample]);
        played->latest = std::max(played->latest, presented[sample.sample]);
    }
    return played;
}

// The decoder's pass: the sample it began at, the next one it would decode, and the latest
// presentation time it has played.
struct Pass {
    std::size_t start = 0;
    std::size_t next = 0;
    std::int64_t latest = std::numeric_limits<std::int64_t>::min();
};

// Whether the edit sent from `key`, playing `played`, can go on in `pass`.
bool goesOn(const Pass& pass, std::size_t key, const Played& played) {
    return played.known && key >= pass.start && key <= pass.next && played.first >= pass.next &&
           played.earliest > pass.latest;
}

}  // namespace

std::vector<Step> steps(std::span<const Sent> sent, std::span<const std::int64_t> presented) {
    std::vector<Step> steps(sent.size(), Step::pass);
    std::optional<Pass> pass;
    for (std::size_t begin = 0; begin < sent.size();) {
        // An edit's samples follow one another in the track; the next edit's start elsewhere.
        auto end = begin + 1;
        while (end < sent.size() && sent[end].sample == sent[end - 1].sample + 1)
            ++end;
        const auto edit = sent.subspan(begin, end - begin);
        const auto played = playedOf(edit, presented);
        if (played) {
            const auto key = edit.front().sample;
            const bool fresh = !pass || !goesOn(*pass, key, *played);
            if (fresh) {
                steps[begin] = pass ? Step::restart : Step::feed;
                pass = Pass{key, key};
            }
            for (std::size_t i = begin; i < end; ++i) {
                const auto sample = sent[i].sample;
                if (sample < pass->next || sample > played->last)
                    continue;
                if (!(fresh && i == begin))
                    steps[i] = Step::feed;
                pass->next = sample + 1;
            }
            pass->latest = played->latest;
        }
        begin = end;
    }
    return steps;
}

}  // namespace veltrin::EditPasses
