#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "TestSupport.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinPlatform/files/FileContents.h"

namespace veltrin {
namespace {

const std::filesystem::path root = VELTRIN_TEST_ROOT;

std::optional<std::string> digestOf(const std::filesystem::path& path) {
    auto bytes = testing::readFile(path);
    return ModernQualitySearch::codeDigest(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(PinnedJudges, ThePinsAreTheDigestsOfTheJudgesBesideTheWorker) {
    auto butteraugli = root / "Helpers/butteraugli_main";
    ASSERT_TRUE(std::filesystem::exists(butteraugli));
    EXPECT_TRUE(ModernQualitySearch::matchesPin(digestOf(butteraugli),
                                                ModernQualitySearch::judgeCodeSHA256()));

    auto ssimulacra2 = root / "Helpers/ssimulacra2";
    if (std::filesystem::exists(ssimulacra2)) {
        EXPECT_TRUE(ModernQualitySearch::matchesPin(digestOf(ssimulacra2),
                                                    BalancedNext::ssimulacra2CodeSHA256()));
    } else {
        EXPECT_EQ(BalancedNext::ssimulacra2CodeSHA256(), "");
    }
}

TEST(ShippedRules, LoadBesideTheWorkerWithALadderPerLossyFormat) {
    auto rules = BalancedNext::load(root / "Helpers/VeltrinWorker", std::nullopt, contentsOf);
    ASSERT_TRUE(rules);
    EXPECT_FALSE(rules->provenance.empty());
    for (const char* format : {"jpeg", "webp", "avif"}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(rules->rules.contains(format));
        const auto& settings = rules->rules.at(format).settings;
        EXPECT_GE(settings.size(), 3u);
        EXPECT_TRUE(std::is_sorted(settings.begin(), settings.end()));
    }
}

// Features of real ladders (a photograph of a cup, a grass texture, a deep-sky photograph), as
// the judges beside the worker measured them: a learned model must answer them with targets the
// judges can meet and that still mean a faithful copy.
TEST(ShippedRules, GiveFaithfulReachableTargetsForRealLadders) {
    struct Case {
        const char* format;
        std::array<double, 4> features;
    } cases[] = {
        {"jpeg", {1, 0.273, 72.444, 16.648}}, {"jpeg", {1, 0.727, 77.78, 20.908}},
        {"jpeg", {1, 0.158, 58.525, 22.325}}, {"webp", {1, 0.747, 84.842, 14.376}},
        {"webp", {1, 1.296, 92.156, 16.312}}, {"webp", {1, 0.781, 82.712, 13.512}},
        {"avif", {1, 0.326, 81.47, 12.544}},  {"avif", {1, 1.157, 91.74, 19.114}},
        {"avif", {1, 0.332, 75.258, 12.998}},
    };
    auto rules = BalancedNext::load(root / "Helpers/VeltrinWorker", std::nullopt, contentsOf);
    ASSERT_TRUE(rules);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto target = BalancedNext::target(rules->rules.at(c.format), c.features);
        // The ladder holds every JPEG copy to the ceiling whatever the model predicts.
        if (std::string_view(c.format) == "jpeg")
            target = JPEGGlobalQuality::ceiled(target);
        EXPECT_GE(target.ssimulacra2, 70.0);
        EXPECT_LT(target.ssimulacra2, 97.0);
        EXPECT_GE(target.butteraugli, 0.5);
        EXPECT_LE(target.butteraugli, 2.0);
    }
}

// Camera photographs written as a camera writes them (quality 95, 4:2:0), each with its
// measured quality-94 rung, well under the butteraugli ceiling and lighter than the source: the
// JPEG model must let such a rung through, or a q95 photograph could never be re-encoded.
TEST(ShippedRules, LetACameraPhotographsJPEGGoBelowQuality95) {
    struct Case {
        const char* photograph;
        std::array<double, 4> features;
        BalancedNext::Measured quality94;
    } cases[] = {
        {"bridge", {1, -1.326, 76.572, 13.398}, {25741, 1.568, 90.51}},
        {"seeding", {1, -0.723, 75.954, 16.662}, {42376, 1.64, 90.6}},
        {"sunset", {1, -0.557, 79.509, 14.343}, {44320, 1.291, 90.2}},
        {"kleiber", {1, -0.428, 78.87, 14.057}, {54614, 1.311, 90.1}},
    };
    auto rules = BalancedNext::load(root / "Helpers/VeltrinWorker", std::nullopt, contentsOf);
    ASSERT_TRUE(rules);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photograph);
        auto target = BalancedNext::target(rules->rules.at("jpeg"), c.features);
        EXPECT_TRUE(target.isMet(c.quality94));
    }
}

}  // namespace
}  // namespace veltrin
