/*
 * Finds a colour for a mark that can be told from its neighbours. standingOut walks from the start
 * toward black and toward white, takes the shorter way that reaches the aim, and otherwise
 * searches both ways for the best there is. Every candidate is judged by least, its weakest
 * contrast.
 */
#include "VeltrinCore/queue/rows/MarkContrast.h"

#include <algorithm>
#include <optional>

#include "VeltrinCore/queue/rows/TextContrast.h"

namespace veltrin::MarkContrast {

namespace {

using VeltrinBrand::Colour;

constexpr int steps = 100;

Colour opaque(const Colour& colour) {
    return {colour.red, colour.green, colour.blue, 1};
}

Colour toward(const Colour& from, const Colour& to, int step) {
    const double share = double(step) / steps;
    const auto mix = [share](double a, double b) { return a + (b - a) * share; };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue), 1};
}

// The first step toward `extreme` at which the mark stands out enough, if any.
std::optional<int> stepsToward(const Colour& start, const Colour& extreme,
                               const std::vector<Colour>& beside) {
    const double aim = minimum + TextContrast::roundingMargin;
    // Starts at step 0, so a colour that already stands out comes back unshifted.
    for (int step = 0; step <= steps; ++step)
        if (least(toward(start, extreme, step), beside) >= aim)
            return step;
    return std::nullopt;
}

// The colour, on either way, that stands out most from the colour beside it it stands out from
// least.
Colour bestOfAll(const Colour& start, const std::vector<Colour>& beside) {
    Colour best = start;
    for (const auto& extreme : {Colour{0, 0, 0}, Colour{1, 1, 1}})
        for (int step = 0; step <= steps; ++step) {
            const auto moved = toward(start, extreme, step);
            // Strictly greater, so among equals the earliest found stays, the start itself first
            // of all.
            if (least(moved, beside) > least(best, beside))
                best = moved;
        }
    return best;
}

}  // namespace

double least(const Colour& mark, const std::vector<Colour>& beside) {
    double found = 21;
    for (const auto& each : beside)
        found = std::min(found, TextContrast::ratio(opaque(mark), opaque(each)));
    return found;
}

Colour standingOut(const Colour& start, const std::vector<Colour>& beside) {
    const auto from = opaque(start);
    const Colour black{0, 0, 0};
    const Colour white{1, 1, 1};
    const auto darker = stepsToward(from, black, beside);
    const auto lighter = stepsToward(from, white, beside);
    // When both ways take equally many steps, black wins.
    if (darker && (!lighter || *darker <= *lighter))
        return toward(from, black, *darker);
    if (lighter)
        return toward(from, white, *lighter);
    return bestOfAll(from, beside);
}

}  // namespace veltrin::MarkContrast
