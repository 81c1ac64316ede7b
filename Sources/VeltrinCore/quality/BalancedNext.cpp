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

// The bisection's state: every index ≤ lo failed and hi (when below n) passed.
struct Bracket {
    int lo;
    int hi;

    bool isOpen() const { return hi - lo > 1; }
    // ⌊(lo + hi) / 2⌋; lo + hi is never negative while the bracket is open.
    int middle() const { return (lo + hi) / 2; }
    Bracket narrowed(bool middlePassed) const {
        return middlePassed ? Bracket{lo, middle()} : Bracket{middle(), hi};
    }
};

// Where the lowest passing rung is expected to lie, judged from the rungs measured so far as if
// the ladder passed from one rung up: above the highest failing rung under the lightest passing
// one, at most that passing rung (n when none passed), and most likely near where a line
// through those two rungs' scores meets the target. On the ladders
// bench/learning/learn-balanced-next measured, that line lands within about a rung of the lowest
// passing rung.
class LowestPassing {
  public:
    LowestPassing(int n, const std::map<int, Measured>& measured,
                  const std::function<bool(int)>& passed, const Target& goal)
        : atMost_(static_cast<std::size_t>(n) + 2, 0.0) {
        int lowestPass = n;
        for (const auto& [index, rung] : measured) {
            if (passed(index)) {
                lowestPass = index;
                break;
            }
        }
        int highestFail = -1;
        for (const auto& [index, rung] : measured) {
            if (index < lowestPass && !passed(index))
                highestFail = index;
        }
        double line = NAN;
        if (highestFail >= 0 && lowestPass < n)
            line = highestFail + crossing(measured.at(highestFail), measured.at(lowestPass), goal) *
                                     (lowestPass - highestFail);
        spread(highestFail, lowestPass, line);
    }

    // The chance that the lowest passing rung lies in (bracket.lo, bracket.hi].
    double within(const Bracket& bracket) const { return atMost(bracket.hi) - atMost(bracket.lo); }

  private:
    // Spreads the chances over (above, atMost]: by how near each rung's interval (k − 1, k]
    // lies to the line's meeting point, evenly without one.
    void spread(int above, int atMost, double line) {
        auto below = [line](double x) { return 1 / (1 + std::exp(line - x)); };
        double total = 0;
        for (int k = above + 1; k <= atMost; ++k) {
            total += std::isfinite(line) ? below(k) - below(k - 1) : 1.0;
            atMost_[static_cast<std::size_t>(k + 1)] = total;
        }
        for (std::size_t k = static_cast<std::size_t>(atMost) + 2; k < atMost_.size(); ++k)
            atMost_[k] = total;
        for (double& chance : atMost_)
            chance = total > 0 ? chance / total : 0;
    }

    double atMost(int index) const { return atMost_.at(static_cast<std::size_t>(index + 1)); }

    std::vector<double> atMost_;  // [k + 1]: the chance that it is k or lower, for k in −1 … n
};

// The rungs the bisection may ask for from `bracket` on, whose middle rung is not yet measured:
// that rung first, then the others by the chance that the bisection reaches them, as long as
// that chance is worth a rung. A measured rung on the way sends it where its verdict says.
std::vector<int> rungsAhead(const Bracket& bracket, const LowestPassing& lowest,
                            const std::map<int, Measured>& measured,
                            const std::function<bool(int)>& passed) {
    constexpr std::size_t most = 7;  // three levels of the bisection
    constexpr double leastChance = 0.05;
    struct Reach {
        Bracket bracket;
        double chance;
    };
    std::vector<Reach> open{{bracket, 1.0}};
    std::vector<int> rungs;
    while (!open.empty() && rungs.size() < most) {
        auto likeliest =
            std::max_element(open.begin(), open.end(),
                             [](const auto& a, const auto& b) { return a.chance < b.chance; });
        const Reach reach = *likeliest;
        open.erase(likeliest);
        if (reach.chance < leastChance)
            break;
        if (!reach.bracket.isOpen())
            continue;
        const int middle = reach.bracket.middle();
        if (measured.contains(middle)) {
            open.push_back({reach.bracket.narrowed(passed(middle)), reach.chance});
            continue;
        }
        rungs.push_back(middle);
        const double whole = lowest.within(reach.bracket);
        const auto below = reach.bracket.narrowed(true);
        const double passes = whole > 0 ? lowest.within(below) / whole : 0.5;
        open.push_back({below, reach.chance * passes});
        open.push_back({reach.bracket.narrowed(false), reach.chance * (1 - passes)});
    }
    return rungs;
}

// The bisection of one search once its target is known, filling the search's outcome.
class Bisection {
  public:
    Bisection(int rungs, Outcome& outcome, const Qualifies& qualifies, const Measure& measure)
        : rungs_(rungs),
          outcome_(outcome),
          goal_(*outcome.target),
          qualifies_(qualifies),
          measure_(measure) {}

    // Narrows the bracket from lo = −1 and hi = n until it closes or a rung cannot be measured.
    // The feature rungs are reused where the bisection reaches them, never taken as bounds: a
    // failing one may be a dip, or a rung only the caller's own test turns away, and says
    // nothing of the rungs below it.
    void run(const MeasureAhead& ahead, const Progress& progress) {
        Bracket bracket{-1, rungs_};
        while (bracket.isOpen()) {
            tell(progress, bracket);
            const int middle = bracket.middle();
            if (ahead && !outcome_.measured.contains(middle))
                ahead(rungsAhead(bracket, lowestPassing(), outcome_.measured, known()));
            if (!measured(middle)) {
                outcome_.stopped = true;
                return;
            }
            bracket = bracket.narrowed(verdict(middle));
        }
        tell(progress, bracket);
    }

    // Every measured rung competes: on a non-monotone ladder a heavier rung may be lighter.
    void choose() {
        auto& chosen = outcome_.chosen;
        for (const auto& [index, rung] : outcome_.measured) {
            if (verdict(index) && (!chosen || rung.bytes < outcome_.measured.at(*chosen).bytes))
                chosen = index;
        }
    }

  private:
    bool passes(int index, const Measured& rung) const {
        return goal_.isMet(rung) && qualifies_(index);
    }

    // The verdict of a measured rung: the caller's own test is asked once at most.
    bool verdict(int index) {
        auto found = verdicts_.find(index);
        if (found == verdicts_.end())
            found = verdicts_.emplace(index, passes(index, outcome_.measured.at(index))).first;
        return found->second;
    }

    std::function<bool(int)> known() {
        return [this](int index) { return verdict(index); };
    }

    LowestPassing lowestPassing() { return {rungs_, outcome_.measured, known(), goal_}; }

    const Measured* measured(int index) {
        if (auto found = outcome_.measured.find(index); found != outcome_.measured.end())
            return &found->second;
        auto value = measure_(index);
        if (!value)
            return nullptr;
        return &outcome_.measured.emplace(index, *value).first->second;
    }

    // The most rungs still to measure from `bracket` on, whatever the verdicts of those not yet
    // measured.
    int mostToCome(const Bracket& bracket) {
        if (!bracket.isOpen())
            return 0;
        const int middle = bracket.middle();
        if (outcome_.measured.contains(middle))
            return mostToCome(bracket.narrowed(verdict(middle)));
        return 1 +
               std::max(mostToCome(bracket.narrowed(true)), mostToCome(bracket.narrowed(false)));
    }

    void tell(const Progress& progress, const Bracket& bracket) {
        if (progress)
            progress({static_cast<int>(outcome_.measured.size()), mostToCome(bracket)});
    }

    int rungs_;
    Outcome& outcome_;
    Target goal_;
    const Qualifies& qualifies_;
    const Measure& measure_;
    std::map<int, bool> verdicts_;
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

std::vector<int> openingRungs(const Rule& rule) {
    const auto features = featureIndices(rule);
    if (rule.settings.size() < 3)
        return {};
    std::vector<int> rungs(features.begin(), features.end());
    const int first = Bracket{-1, static_cast<int>(rule.settings.size())}.middle();
    if (std::find(rungs.begin(), rungs.end(), first) == rungs.end())
        rungs.push_back(first);
    return rungs;
}

Outcome search(const Rule& rule, std::int64_t pixels, const Qualifies& qualifies,
               const Measure& measure, const MeasureAhead& ahead, const Progress& progress) {
    Outcome outcome{std::nullopt, std::nullopt, {}, false};
    if (rule.settings.size() < 3)
        return outcome;
    const auto indices = featureIndices(rule);
    for (int index : indices) {
        auto value = measure(index);
        if (!value) {
            outcome.stopped = true;
            return outcome;
        }
        outcome.measured.emplace(index, *value);
    }
    outcome.target =
        target(rule, features(outcome.measured.at(indices[0]), outcome.measured.at(indices[1]),
                              outcome.measured.at(indices[2]), pixels));
    Bisection bisection(static_cast<int>(rule.settings.size()), outcome, qualifies, measure);
    bisection.run(ahead, progress);
    bisection.choose();
    return outcome;
}

}  // namespace veltrin::BalancedNext
