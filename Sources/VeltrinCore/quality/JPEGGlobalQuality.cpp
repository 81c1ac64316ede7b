/*
 * Judges JPEG copies by their butteraugli distance and full-frame ssimulacra2 score, and runs two
 * quality searches on top of those rules. One bisects below a quality that already passed; the
 * other hands a probe to ModernQualitySearch and keeps the smallest passing file it sees. Encoding
 * and judging stay in the caller's callbacks, and both searches ask `canProbe` before each
 * measurement. Cancellation passes through them, while other std::exceptions end them with the
 * result found so far.
 */
#include "VeltrinCore/quality/JPEGGlobalQuality.h"

#include <cmath>
#include <exception>
#include <set>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"

namespace veltrin::JPEGGlobalQuality {

namespace {

bool withinCeiling(std::optional<double> butteraugli) {
    return butteraugli && std::isfinite(*butteraugli) && *butteraugli <= butteraugliCeiling;
}

// Rounds up to a multiple of 64 and leaves exact multiples alone: 64 stays 64, 65 becomes 128.
std::int64_t roundedUpTo64(std::int64_t side) {
    return (side + 63) / 64 * 64;
}

bool competitorPasses(const Competitor& c, const BalancedNext::Target& target) {
    return c.measured.bytes >= 1 && std::isfinite(c.measured.butteraugli) &&
           std::isfinite(c.measured.ssimulacra2) && target.isMet(c.measured) && accepts(c.global) &&
           c.validated;
}

}  // namespace

bool accepts(std::optional<double> global) {
    return global && std::isfinite(*global) && *global >= floor;
}

bool admits(std::optional<double> butteraugli, std::optional<double> global) {
    return withinCeiling(butteraugli) && accepts(global);
}

BalancedNext::Target ceiled(const BalancedNext::Target& target) {
    auto capped = target;
    if (target.butteraugli > butteraugliCeiling)
        capped.butteraugli = butteraugliCeiling;
    return capped;
}

bool ceilingRejected(const BalancedNext::Target& target,
                     const std::map<int, BalancedNext::Measured>& measured,
                     const std::map<int, double>& globals) {
    for (const auto& [index, rung] : measured) {
        // A rung without a full-frame score is passed over, since the ceiling may not have been
        // the sole obstacle.
        auto global = globals.find(index);
        if (target.isMet(rung) && rung.butteraugli > butteraugliCeiling &&
            global != globals.end() && accepts(global->second))
            return true;
    }
    return false;
}

std::int64_t competitionBound(std::optional<std::int64_t> incumbent, std::int64_t original) {
    return incumbent.value_or(original);
}

bool canMeasure(std::int64_t width, std::int64_t height) {
    auto sideFits = [](std::int64_t side) { return side >= 8 && side <= maximumPixels; };
    if (!sideFits(width) || !sideFits(height))
        return false;
    // Dividing gives the same answer as comparing the product: 4000 × 3000 rounds to 4032 × 3008,
    // and 14,583,333 / 3008 is 4848, so it fits.
    return roundedUpTo64(width) <= maximumPixels / roundedUpTo64(height);
}

Refinement refine(int rejected, int passing, std::int64_t passingBytes, const CanProbe& canProbe,
                  const RefineMeasure& measure) {
    Refinement best{passing, passingBytes, false};
    // `rejected` stays a failing bound and `passing` a passing one, so the loop ends when they are
    // neighbours. From 80 and 88 it tries 84; a pass there leads to 82, a failure to 86.
    while (passing - rejected > 1) {
        if (!canProbe())
            return {best.quality, best.bytes, true};
        int mid = (rejected + passing) / 2;
        std::optional<std::int64_t> bytes;
        try {
            bytes = measure(mid);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            return best;
        }
        if (!bytes) {
            rejected = mid;
            continue;
        }
        passing = mid;
        // A lower quality may pass with a larger file, so the bound moves down anyway while `best`
        // keeps the smaller copy.
        if (*bytes < best.bytes)
            best = {mid, *bytes, false};
    }
    return best;
}

std::optional<int> competingQuality(const BalancedNext::Target& target, std::int64_t incumbentBytes,
                                    const CanProbe& canProbe, const CompetitorMeasure& measure) {
    if (!std::isfinite(target.ssimulacra2) || !std::isfinite(target.butteraugli))
        return std::nullopt;
    std::set<int> validated;
    std::optional<SearchBudget::Candidate> best;
    auto probe = [&](int quality) -> std::optional<ModernQualitySearch::Visit> {
        if (!canProbe())
            return std::nullopt;
        auto competitor = measure(quality);
        if (!competitor)
            return std::nullopt;
        if (competitorPasses(*competitor, target)) {
            // Recorded even when the file is too big to win, because `qualifies` reads this set to
            // steer the bisection towards lower qualities.
            validated.insert(quality);
            if (competitor->measured.bytes < (best ? best->bytes : incumbentBytes))
                best = SearchBudget::Candidate{competitor->measured.bytes, quality};
        }
        return ModernQualitySearch::Visit{quality, competitor->measured.bytes,
                                          competitor->measured.butteraugli};
    };
    auto qualifies = [&](int quality) { return validated.contains(quality); };
    try {
        ModernQualitySearch::run({60, 97}, 88, target.butteraugli, qualifies, probe);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
    }
    if (!best)
        return std::nullopt;
    return best->quality;
}

std::string_view keptSentence(bool unmeasured) {
    // The parameter hides the constant of the same name, hence the qualified name.
    return unmeasured ? JPEGGlobalQuality::unmeasured : rejected;
}

}  // namespace veltrin::JPEGGlobalQuality
