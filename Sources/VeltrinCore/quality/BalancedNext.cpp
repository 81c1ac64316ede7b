#include "VeltrinCore/quality/BalancedNext.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <nlohmann/json.hpp>

#include "VeltrinCore/PinnedDigests.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/ProtocolJSON.h"

namespace veltrin::BalancedNext {

namespace {

using nlohmann::json;
using ordered_json = nlohmann::ordered_json;

const json& member(const json& object, const char* key, bool (json::*hasType)() const noexcept,
                   const char* typeName) {
    auto found = object.find(key);
    if (found == object.end())
        throw DecodingError(std::string("missing key ") + key);
    if (!((*found).*hasType)())
        throw DecodingError(std::string("not ") + typeName + ": " + key);
    return *found;
}

double number(const json& object, const char* key) {
    return member(object, key, &json::is_number, "a number").get<double>();
}

std::vector<double> numbers(const json& object, const char* key) {
    std::vector<double> values;
    for (const auto& value : member(object, key, &json::is_array, "an array")) {
        if (!value.is_number())
            throw DecodingError(std::string("not a number in ") + key);
        values.push_back(value.get<double>());
    }
    return values;
}

bool isIntSetting(const json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= INT_MAX;
    return value.is_number_integer() && value.get<std::int64_t>() >= INT_MIN &&
           value.get<std::int64_t>() <= INT_MAX;
}

std::vector<int> integers(const json& object, const char* key) {
    std::vector<int> values;
    for (const auto& value : member(object, key, &json::is_array, "an array")) {
        if (!isIntSetting(value))
            throw DecodingError(std::string("not an integer setting in ") + key);
        values.push_back(value.get<int>());
    }
    return values;
}

Rule decodeRule(const json& object) {
    if (!object.is_object())
        throw DecodingError("a rule is not an object");
    return Rule{integers(object, "settings"),
                numbers(object, "ssimulacra2Weights"),
                numbers(object, "butteraugliWeights"),
                number(object, "margin"),
                number(object, "factor"),
                number(object, "floor")};
}

std::optional<Rules> acceptable(const std::filesystem::path& path, const ReadFile& read) {
    auto text = read(path);
    if (!text)
        return std::nullopt;
    try {
        auto rules = decode(*text);
        if (rules.schema == 1)
            return rules;
    } catch (const DecodingError&) {
    }
    return std::nullopt;
}

// A weighted sum over the features that have a weight; extra weights or features are ignored.
double predict(const std::vector<double>& weights, std::span<const double> features) {
    double sum = 0;
    for (std::size_t i = 0; i < std::min(weights.size(), features.size()); ++i)
        sum += weights[i] * features[i];
    return sum;
}

// The fraction of the way from rung a to rung b at which a straight line through their scores
// first meets the target; 0 when a already meets it, NaN when a score is not finite.
double crossing(const Measured& a, const Measured& b, const Target& goal) {
    double fraction = 0;
    if (a.ssimulacra2 < goal.ssimulacra2)
        fraction = (goal.ssimulacra2 - a.ssimulacra2) / (b.ssimulacra2 - a.ssimulacra2);
    if (a.butteraugli > goal.butteraugli)
        fraction = std::max(fraction,
                            (a.butteraugli - goal.butteraugli) / (a.butteraugli - b.butteraugli));
    return fraction;
}

// Picks the next rung between a failing rung lo and a passing rung hi. A rung's scores climb
// smoothly with its setting, so a line through the two bracketing rungs predicts the lowest
// passing one far better than the middle does: on the 67 JPEG ladders that
// bench/learn-balanced-next measured (every second quality, those between taken halfway), the
// search needed 2 rungs after the three feature rungs at the median and 3 at most, where bisecting
// needed 5 or 6, and it chose the same rung on every ladder. Where the prediction lands on one
// side three times running (a curved ladder, or rungs the caller's own test turns away), the
// next rung is the middle, so the bracket still shrinks steadily.
class Narrowing {
  public:
    int next(int lo, int hi, const std::map<int, Measured>& measured, const Target& goal) const {
        const int middle = lo + (hi - lo) / 2;
        auto low = measured.find(lo);
        auto high = measured.find(hi);
        if (sameSide_ >= 3 || low == measured.end() || high == measured.end())
            return middle;
        double fraction = crossing(low->second, high->second, goal);
        if (!std::isfinite(fraction))
            return middle;
        int predicted =
            lo + static_cast<int>(std::ceil(std::clamp(fraction, 0.0, 1.0) * (hi - lo)));
        return std::clamp(predicted, lo + 1, hi - 1);
    }

    // Records on which side the last rung landed; after a middle rung the count starts again.
    void landed(bool passed) {
        if (sameSide_ >= 3)
            sameSide_ = 0;
        else
            sameSide_ = (sameSide_ > 0 && passed == lastPassed_) ? sameSide_ + 1 : 1;
        lastPassed_ = passed;
    }

  private:
    int sameSide_ = 0;
    bool lastPassed_ = false;
};

// The scores a rung between two measured rungs is expected to have: on the line through theirs.
Measured interpolated(const Measured& a, const Measured& b, double fraction) {
    return Measured{0, a.butteraugli + fraction * (b.butteraugli - a.butteraugli),
                    a.ssimulacra2 + fraction * (b.ssimulacra2 - a.ssimulacra2)};
}

// The bisection between a failing rung lo and a passing rung hi (n, past the ladder's end, while
// no rung passed), and the guesses of where it goes after its next rung.
struct Bracket {
    int lo;
    int hi;
    Narrowing narrowing;

    // The rung after `next` when `next` lands on the side `passed`, guessed with `next` scoring
    // on the line through the bracket's ends; nothing when the bracket then closes.
    std::optional<int> after(int next, bool passed, const std::map<int, Measured>& measured,
                             const Target& goal) const {
        Bracket guess = *this;
        (passed ? guess.hi : guess.lo) = next;
        if (guess.hi - guess.lo <= 1)
            return std::nullopt;
        guess.narrowing.landed(passed);
        auto assumed = measured;
        auto low = measured.find(lo);
        auto high = measured.find(hi);
        if (low != measured.end() && high != measured.end())
            assumed[next] =
                interpolated(low->second, high->second, static_cast<double>(next - lo) / (hi - lo));
        return guess.narrowing.next(guess.lo, guess.hi, assumed, goal);
    }

    // `next` first, then the rungs the search would ask for after it, the likelier first: a
    // predicted rung is the first expected to pass.
    std::vector<int> ahead(int next, const std::map<int, Measured>& measured,
                           const Target& goal) const {
        std::vector<int> candidates{next};
        for (bool passed : {true, false}) {
            auto then = after(next, passed, measured, goal);
            if (then && !measured.contains(*then) &&
                std::find(candidates.begin(), candidates.end(), *then) == candidates.end())
                candidates.push_back(*then);
        }
        return candidates;
    }
};

}  // namespace

std::string_view ssimulacra2CodeSHA256() {
    return pinned_digests::ssimulacra2;
}

Rules decode(const std::string& text) {
    auto object = protocol_json::parseObject(text);
    Rules rules{protocol_json::requiredInteger(object, "schema"), {}, {}};
    for (const auto& [name, rule] : member(object, "rules", &json::is_object, "an object").items())
        rules.rules.emplace(name, decodeRule(rule));
    for (const auto& [key, value] :
         member(object, "provenance", &json::is_object, "an object").items()) {
        if (!value.is_string())
            throw DecodingError("not a string in provenance: " + key);
        rules.provenance.emplace(key, value.get<std::string>());
    }
    return rules;
}

std::string encode(const Rules& rules) {
    ordered_json encodedRules = ordered_json::object();
    for (const auto& [name, rule] : rules.rules) {
        ordered_json member;
        member["settings"] = rule.settings;
        member["ssimulacra2Weights"] = rule.ssimulacra2Weights;
        member["butteraugliWeights"] = rule.butteraugliWeights;
        member["margin"] = rule.margin;
        member["factor"] = rule.factor;
        member["floor"] = rule.floor;
        encodedRules[name] = member;
    }
    ordered_json file;
    file["schema"] = rules.schema;
    file["rules"] = encodedRules;
    file["provenance"] = rules.provenance;
    return file.dump(2) + "\n";
}

std::optional<Rules> load(const std::filesystem::path& executable,
                          std::optional<std::string_view> environmentPath, const ReadFile& read) {
    auto folder = executable.parent_path();
    std::vector<std::filesystem::path> candidates{
        // <root>/Resources for a program in <root>/Helpers or <root>.
        folder.parent_path() / "Resources" / fileName,
        folder / fileName,
    };
    if (environmentPath)
        candidates.emplace_back(*environmentPath);
    for (const auto& candidate : candidates) {
        if (auto rules = acceptable(candidate, read))
            return rules;
    }
    return std::nullopt;
}

std::array<double, 4> features(const Measured& lightest, const Measured& middle,
                               const Measured& heaviest, std::int64_t pixels) {
    double bitsPerPixel = 8.0 * static_cast<double>(middle.bytes) /
                          static_cast<double>(std::max<std::int64_t>(pixels, 1));
    double logSpread = std::log(static_cast<double>(heaviest.bytes) /
                                static_cast<double>(std::max<std::int64_t>(lightest.bytes, 1)));
    // A ladder whose heaviest copy is no larger than its lightest gives a steep slope, not a
    // division by zero.
    double slope = (heaviest.ssimulacra2 - lightest.ssimulacra2) / std::max(logSpread, 0.000001);
    return {1.0, std::log(bitsPerPixel), middle.ssimulacra2, slope};
}

Target target(const Rule& rule, std::span<const double> features) {
    double ssimulacra2 = rule.margin + predict(rule.ssimulacra2Weights, features);
    // Written so that a NaN prediction also lands on the floor.
    if (!(ssimulacra2 >= rule.floor))
        ssimulacra2 = rule.floor;
    return Target{ssimulacra2, rule.factor * predict(rule.butteraugliWeights, features)};
}

std::array<int, 3> featureIndices(const Rule& rule) {
    int n = static_cast<int>(rule.settings.size());
    return {0, n / 2, n - 1};
}

Outcome search(const Rule& rule, std::int64_t pixels, const Qualifies& qualifies,
               const Measure& measure, const MeasureAhead& ahead) {
    Outcome outcome{std::nullopt, std::nullopt, {}, false};
    int n = static_cast<int>(rule.settings.size());
    if (n < 3)
        return outcome;
    auto measured = [&](int index) -> const Measured* {
        if (auto known = outcome.measured.find(index); known != outcome.measured.end())
            return &known->second;
        auto value = measure(index);
        if (!value)
            return nullptr;
        return &outcome.measured.emplace(index, *value).first->second;
    };
    auto indices = featureIndices(rule);
    for (int index : indices) {
        if (!measured(index)) {
            outcome.stopped = true;
            return outcome;
        }
    }
    auto ladderFeatures = features(outcome.measured.at(indices[0]), outcome.measured.at(indices[1]),
                                   outcome.measured.at(indices[2]), pixels);
    Target goal = target(rule, ladderFeatures);
    outcome.target = goal;
    auto passes = [&](int index, const Measured& rung) {
        return goal.isMet(rung) && qualifies(index);
    };
    // Every index ≤ lo failed and hi (when below n) passed; the feature rungs already narrow it.
    // A failing heaviest rung is no evidence about the rungs below it (a dip, or a rung only the
    // caller's own test turns away), so it never closes the bracket: the bisection reaches it
    // only once every rung it visits below has failed.
    Bracket bracket{-1, n, {}};
    for (auto feature = indices.rbegin(); feature != indices.rend(); ++feature) {
        if (passes(*feature, outcome.measured.at(*feature)))
            bracket.hi = *feature;
        else if (*feature < bracket.hi && *feature != n - 1)
            bracket.lo = std::max(bracket.lo, *feature);
    }
    while (bracket.hi - bracket.lo > 1) {
        int next = bracket.narrowing.next(bracket.lo, bracket.hi, outcome.measured, goal);
        if (ahead && !outcome.measured.contains(next))
            ahead(bracket.ahead(next, outcome.measured, goal));
        const Measured* rung = measured(next);
        if (!rung) {
            outcome.stopped = true;
            break;
        }
        bool passed = passes(next, *rung);
        (passed ? bracket.hi : bracket.lo) = next;
        bracket.narrowing.landed(passed);
    }
    // Every measured rung competes: on a non-monotone ladder a heavier rung may be lighter.
    for (const auto& [index, rung] : outcome.measured) {
        if (!passes(index, rung))
            continue;
        if (!outcome.chosen || rung.bytes < outcome.measured.at(*outcome.chosen).bytes)
            outcome.chosen = index;
    }
    return outcome;
}

}  // namespace veltrin::BalancedNext
