// Replays the Balanced-next search on ladders measured by bench/learning/learn-balanced-next, one
// rung at a time and, as the worker measures them, with the first midpoint measured beside the
// feature rungs and further rungs measured ahead in rounds of two and of three; prints per ladder
// the rung each chooses, the rungs asked for after the three feature rungs and the rounds they
// took. Rungs the measurements skipped are taken halfway between their neighbours. Arguments: the
// rules file, measurements.json, the codec (jpeg, webp, avif).
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VeltrinCore/quality/BalancedNext.h"

using namespace veltrin;

namespace {

std::string contents(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every rung of the rule's ladder: measured ones as measured, the others halfway between the
// measured rungs around them; nothing when a rung could not be judged.
std::optional<std::vector<BalancedNext::Measured>> ladderOf(const nlohmann::json& ladder,
                                                            const BalancedNext::Rule& rule) {
    std::map<int, BalancedNext::Measured> bySetting;
    for (const auto& rung : ladder["rungs"]) {
        if (rung["ssimulacra2"].is_null() || rung["butteraugli"].is_null())
            return std::nullopt;
        bySetting[rung["setting"].get<int>()] = {rung["bytes"].get<std::int64_t>(),
                                                 rung["butteraugli"].get<double>(),
                                                 rung["ssimulacra2"].get<double>()};
    }
    std::vector<BalancedNext::Measured> rungs;
    for (int setting : rule.settings) {
        if (auto found = bySetting.find(setting); found != bySetting.end()) {
            rungs.push_back(found->second);
            continue;
        }
        auto above = bySetting.upper_bound(setting);
        if (above == bySetting.begin() || above == bySetting.end())
            return std::nullopt;
        auto below = std::prev(above);
        rungs.push_back({(below->second.bytes + above->second.bytes) / 2,
                         (below->second.butteraugli + above->second.butteraugli) / 2,
                         (below->second.ssimulacra2 + above->second.ssimulacra2) / 2});
    }
    return rungs;
}

struct Replay {
    std::optional<int> chosen;
    std::vector<int> asked;
    int rounds = 0;
};

Replay replay(const BalancedNext::Rule& rule, const std::vector<BalancedNext::Measured>& rungs,
              std::int64_t pixels, int width) {
    Replay result;
    std::set<int> ahead;
    BalancedNext::MeasureAhead measureAhead;
    if (width > 1) {
        // The worker measures the bisection's first midpoint with the feature rungs.
        for (int index : BalancedNext::openingRungs(rule))
            ahead.insert(index);
        measureAhead = [&](const std::vector<int>& candidates) {
            if (ahead.contains(candidates.front()))
                return;
            ++result.rounds;
            for (std::size_t i = 0; i < candidates.size() && i < std::size_t(width); ++i)
                ahead.insert(candidates[i]);
        };
    }
    const auto outcome = BalancedNext::search(
        rule, pixels, [](int) { return true; },
        [&](int index) -> std::optional<BalancedNext::Measured> {
            result.asked.push_back(index);
            if (width <= 1 && result.asked.size() > 3)
                ++result.rounds;
            return rungs.at(std::size_t(index));
        },
        measureAhead);
    result.chosen = outcome.chosen;
    return result;
}

std::string text(const std::optional<int>& chosen, const BalancedNext::Rule& rule) {
    return chosen ? "q" + std::to_string(rule.settings.at(std::size_t(*chosen))) : "none";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ladder-rounds <rules.json> <measurements.json> <codec>\n");
        return 2;
    }
    const auto rules = BalancedNext::decode(contents(argv[1]));
    const auto& rule = rules.rules.at(argv[3]);
    const auto measurements = nlohmann::json::parse(contents(argv[2]));
    std::printf("%-28s %7s %7s %7s %6s %8s %8s\n", "ladder", "alone", "ahead2", "ahead3", "asked",
                "rounds2", "rounds3");
    int ladders = 0, same = 0, asked = 0, rounds2 = 0, rounds3 = 0;
    for (const auto& ladder : measurements["ladders"]) {
        if (ladder["codec"] != argv[3])
            continue;
        const auto rungs = ladderOf(ladder, rule);
        if (!rungs)
            continue;
        const std::int64_t pixels =
            ladder["width"].get<std::int64_t>() * ladder["height"].get<std::int64_t>();
        const auto alone = replay(rule, *rungs, pixels, 1);
        const auto two = replay(rule, *rungs, pixels, 2);
        const auto three = replay(rule, *rungs, pixels, 3);
        ++ladders;
        same += alone.chosen == two.chosen && alone.chosen == three.chosen &&
                alone.asked == two.asked && alone.asked == three.asked;
        asked += alone.rounds;
        rounds2 += two.rounds;
        rounds3 += three.rounds;
        std::printf("%-28s %7s %7s %7s %6d %8d %8d\n", ladder["image"].get<std::string>().c_str(),
                    text(alone.chosen, rule).c_str(), text(two.chosen, rule).c_str(),
                    text(three.chosen, rule).c_str(), alone.rounds, two.rounds, three.rounds);
    }
    std::printf(
        "%d ladders, %d with the same rung chosen and the same rungs asked for; after the "
        "feature rungs %d rungs one at a time, %d rounds of two, %d rounds of three\n",
        ladders, same, asked, rounds2, rounds3);
    return same == ladders ? 0 : 1;
}
