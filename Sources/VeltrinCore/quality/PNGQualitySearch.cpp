/*
 * Finds the lightest palette-tool copy of a PNG by probing two ladders of candidates, posterize
 * steps and palette sizes, with one Walk that remembers each visit. run first probes the posterize
 * start and the full palette, then climbs and explores the posterize ladder, and turns to smaller
 * palettes only if the full one was within the exploration limit. The climbs steer by the visits,
 * and the final choice is made from the shared visit list, whichever ladder a candidate came from.
 * A declined probe ends new probing, but visits already made still count.
 */
#include "VeltrinCore/quality/PNGQualitySearch.h"

#include <algorithm>
#include <bitset>

namespace veltrin::PNGQualitySearch {

namespace {

// The visits of one search, which double as its memo; once a probe is declined, only
// candidates already visited can be read.
class Walk {
  public:
    // The probe is held by reference, so it must outlive the Walk.
    explicit Walk(const Probe& probe) : probe_(probe) {}

    // The lookup compares the candidate stored in the visit, so a probe must return the candidate
    // it was asked for or the memo misses it. An unjudged visit is remembered too, and counts as a
    // fail.
    std::optional<Visit> visit(const Candidate& candidate) {
        for (const auto& known : visited_) {
            if (known.candidate == candidate)
                return known;
        }
        if (stopped_)
            return std::nullopt;
        auto visit = probe_(candidate);
        if (!visit) {
            stopped_ = true;
            return std::nullopt;
        }
        visited_.push_back(*visit);
        return visit;
    }

    // Climbs a ladder (finest first) from `first` while candidates stay within `acceptance`,
    // bisecting over [low, high]; returns the last index within it, or `noPass`.
    int climb(const std::vector<Candidate>& ladder, int low, int high, int first, double acceptance,
              int noPass) {
        // From posterize index 3 (step 5) over [0, 13], a pass moves to (4 + 13) / 2 = 8, step 12;
        // a fail there moves to (4 + 7) / 2 = 5, step 7. A declined probe keeps the last pass
        // found so far.
        int lastPass = noPass;
        for (int index = first; low <= high; index = (low + high) / 2) {
            auto visit = this->visit(ladder[index]);
            if (!visit)
                break;
            if (visit->meets(acceptance)) {
                lastPass = index;
                low = index + 1;
            } else {
                high = index - 1;
            }
        }
        return lastPass;
    }

    // Probes a little beyond the last candidate within the threshold, up to `exploration`.
    void explore(const std::vector<Candidate>& ladder, int start) {
        // The result of this climb is dropped: its effect is the visits it adds, of which outcome
        // can still choose one within the stricter threshold. If the first candidate misses the
        // exploration limit, the climb ends there.
        int last = static_cast<int>(ladder.size()) - 1;
        if (start <= last)
            climb(ladder, start, last, start, exploration, -1);
    }

    Outcome outcome() const { return {lightest(visited_, threshold), visited_, !stopped_}; }

  private:
    const Probe& probe_;
    std::vector<Visit> visited_;
    bool stopped_ = false;
};

std::vector<Candidate> posterizeCandidates() {
    std::vector<Candidate> ladder;
    for (int step : posterizeLadder)
        ladder.push_back(Candidate::posterize(step));
    return ladder;
}

// palette 256, then every smaller size below the colours palette 256 actually used.
std::vector<Candidate> paletteCandidates(int colours) {
    // With 100 colours used this gives 256, 96 and 64. A size equal to the count is left out, as
    // it would remove no colour.
    std::vector<Candidate> ladder{Candidate::palette(paletteLadder.front())};
    for (std::size_t i = 1; i < paletteLadder.size(); ++i) {
        if (paletteLadder[i] < colours)
            ladder.push_back(Candidate::palette(paletteLadder[i]));
    }
    return ladder;
}

// Index 0 is the full palette, already visited, so both walks begin at 1. When it passes only the
// exploration limit, the climb is skipped and exploring still starts at 1.
void walkPalettes(Walk& walk, const Visit& full) {
    auto ladder = paletteCandidates(full.colours.value_or(256));
    int count = static_cast<int>(ladder.size());
    int lastPass = -1;
    if (full.meets(threshold))
        lastPass = count < 2 ? 0 : walk.climb(ladder, 1, count - 1, 1, threshold, 0);
    walk.explore(ladder, std::max(lastPass + 1, 1));
}

}  // namespace

std::vector<std::string> Candidate::helperArguments() const {
    if (kind == Kind::palette)
        return {std::to_string(value)};
    return {"posterize", std::to_string(value)};
}

std::string Candidate::description() const {
    return (kind == Kind::palette ? "palette " : "posterize ") + std::to_string(value);
}

Outcome run(const Probe& probe) {
    Walk walk(probe);
    walk.visit(Candidate::posterize(posterizeStart));
    auto full = walk.visit(Candidate::palette(paletteLadder.front()));
    auto posterize = posterizeCandidates();
    // The start step must be a member of the ladder; otherwise this index would lie past its end.
    int start = static_cast<int>(
        std::find(posterize.begin(), posterize.end(), Candidate::posterize(posterizeStart)) -
        posterize.begin());
    int lastPass =
        walk.climb(posterize, 0, static_cast<int>(posterize.size()) - 1, start, threshold, -1);
    walk.explore(posterize, lastPass + 1);
    if (full && full->meets(exploration))
        walkPalettes(walk, *full);
    return walk.outcome();
}

// Passing the limit implies a distance is present, which makes the dereferences below valid.
// Strict comparisons keep the earlier visit on a full tie.
std::optional<Visit> lightest(const std::vector<Visit>& visits, double limit) {
    std::optional<Visit> best;
    for (const auto& visit : visits) {
        if (!visit.meets(limit))
            continue;
        if (!best || visit.bytes < best->bytes ||
            (visit.bytes == best->bytes && *visit.distance < *best->distance))
            best = visit;
    }
    return best;
}

// A lossless pass of 2 seconds gives 3.5 × 2 + 1 = 8 seconds.
double firstProbeSeconds(double losslessSeconds) {
    return 3.5 * losslessSeconds + 1;
}

}  // namespace veltrin::PNGQualitySearch

namespace veltrin {

// An absent plane counts as the single level 255, hence opaque. An empty plane has no level at
// all: it is not opaque, and its count is raised to 1.
PalettePlan PalettePlan::fromAlpha(std::optional<std::span<const std::uint8_t>> alpha) {
    std::bitset<256> levels;
    if (alpha) {
        for (auto value : *alpha)
            levels.set(value);
    } else {
        levels.set(255);
    }
    int distinct = static_cast<int>(levels.count());
    bool opaque = distinct == 1 && levels.test(255);
    return PalettePlan{256, std::max(distinct, 1), opaque};
}

// One level leaves all 256 entries, ten leave 247, and 256 levels leave one.
int PalettePlan::colourEntries() const {
    return std::max(0, entries - alphaLevels + 1);
}

}  // namespace veltrin
