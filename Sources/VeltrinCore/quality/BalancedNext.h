#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How far a lossy copy may go for one particular image: a rules file gives each lossy target
// format a ladder of encoder settings (rungs) and a small learned model; the search measures
// three rungs, predicts from them the quality this image needs, narrows the ladder down to the
// lowest rung that meets it, and chooses the lightest measured rung that does.
namespace veltrin::BalancedNext {

inline constexpr std::string_view fileName = "balanced-next-rules.json";

// The code digest of the ssimulacra2 build beside the worker, fixed when the program was built;
// empty when that build had no such tool, and then no file matches it.
std::string_view ssimulacra2CodeSHA256();

// One format's ladder and model.
struct Rule {
    std::vector<int> settings;  // encoder settings of the rungs, lightest (index 0) first
    std::vector<double> ssimulacra2Weights;
    std::vector<double> butteraugliWeights;
    double margin;  // added to the ssimulacra2 prediction
    double factor;  // multiplies the butteraugli prediction
    double floor;   // the lowest ssimulacra2 target ever set
    bool operator==(const Rule&) const = default;
};

// The whole rules file.
struct Rules {
    std::int64_t schema;                            // only 1 is accepted by load
    std::map<std::string, Rule> rules;              // by format name: "jpeg", "webp", "avif"
    std::map<std::string, std::string> provenance;  // where the numbers came from; carried only
    bool operator==(const Rules&) const = default;
};

// One judged rung.
struct Measured {
    std::int64_t bytes;
    double butteraugli;  // distance: lower is better
    double ssimulacra2;  // score: higher is better
    bool operator==(const Measured&) const = default;
};

// What one image needs.
struct Target {
    double ssimulacra2;  // the minimum score
    double butteraugli;  // the maximum distance

    // Both limits held; a NaN measurement never meets a target.
    bool isMet(const Measured& measured) const {
        return measured.ssimulacra2 >= ssimulacra2 && measured.butteraugli <= butteraugli;
    }
    bool operator==(const Target&) const = default;
};

struct Outcome {
    std::optional<int> chosen;         // index into the rule's settings
    std::optional<Target> target;      // absent until the three feature rungs were measured
    std::map<int, Measured> measured;  // every rung measured, by index
    bool stopped;                      // a measurement could not be made
    bool operator==(const Outcome&) const = default;
};

// Decodes a rules file. Every key of the format is required and typed; unknown keys are
// ignored. Throws DecodingError on anything else (any schema number decodes).
Rules decode(const std::string& text);
// The JSON text of the rules, keys in the file format's order.
std::string encode(const Rules& rules);

// A file's whole content, or nothing when it cannot be read (the platform's contentsOf).
using ReadFile = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The first rules file of schema 1 among <executable's folder>/../Resources/, the executable's
// folder, and then `environmentPath` (the value of VELTRIN_BALANCED_NEXT_RULES, when set), each
// read through `read`. Unreadable, undecodable and other-schema candidates are skipped silently;
// nothing is cached.
std::optional<Rules> load(const std::filesystem::path& executable,
                          std::optional<std::string_view> environmentPath, const ReadFile& read);

// [intercept 1, ln of the middle rung's bits per pixel, the middle rung's ssimulacra2, the
// ssimulacra2 gained per unit of log size from the lightest to the heaviest rung].
std::array<double, 4> features(const Measured& lightest, const Measured& middle,
                               const Measured& heaviest, std::int64_t pixels);
// The rule's model applied to the features; the ssimulacra2 target never falls below `floor`.
Target target(const Rule& rule, std::span<const double> features);
// [0, n ÷ 2, n − 1] for a rule of n settings: the rungs the features are taken from.
std::array<int, 3> featureIndices(const Rule& rule);
// The rungs every search of a rule of n ≥ 3 settings measures, whatever they score: the feature
// rungs, then the bisection's first midpoint ⌊(n − 1) ÷ 2⌋ unless it is one of them. Nothing for
// a shorter rule.
std::vector<int> openingRungs(const Rule& rule);

// Measures a rung; no value when it cannot be measured (time ran out, encode or judge failed).
using Measure = std::function<std::optional<Measured>(int index)>;
// The caller's own test of a rung that meets the target; asked once at most for a rung.
using Qualifies = std::function<bool(int index)>;

// Told, before the search asks for a rung not yet measured, the rungs it may ask for next:
// that rung first, then rungs it may ask for after it, the likelier first. The caller may
// measure any leading part of them at once and answer `measure` for them from those
// measurements; the search asks for exactly the rungs it would ask for without this, and a rung
// measured ahead but never asked for has no part in its choice.
using MeasureAhead = std::function<void(const std::vector<int>& candidates)>;

// How far a search is: the rungs it measured, and the most it may still measure.
struct RungCount {
    int measured;
    int toCome;
    bool operator==(const RungCount&) const = default;
};
// Told once the target is known, before every step of the bisection and when it closes.
using Progress = std::function<void(RungCount)>;

// Runs the ladder search. `measure` is called at most once per index: first for the three
// feature rungs, which give the target, then for the midpoints ⌊(lo + hi) / 2⌋ of a bisection
// from lo = −1 and hi = n (a midpoint that meets the target and qualifies becomes hi, any other
// lo) that were not measured yet. The choice is the measured rung with the fewest bytes (the
// lower index on equal bytes) that meets the target and qualifies. `qualifies` is asked only for
// rungs meeting the target. A rule of fewer than three settings measures nothing; a rung that
// cannot be measured stops the search, which still chooses from what it measured. Throws what
// `measure`, `ahead` or `progress` throws.
Outcome search(const Rule& rule, std::int64_t pixels, const Qualifies& qualifies,
               const Measure& measure, const MeasureAhead& ahead = nullptr,
               const Progress& progress = nullptr);

}  // namespace veltrin::BalancedNext
