#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinPlatform/files/FileContents.h"

namespace veltrin {
namespace {

VideoRules validRules() {
    return VideoRules{1,
                      {720, 1280, 30},
                      {"abr2", 2000, std::nullopt, std::nullopt},
                      VideoRules::ShareBox{25'000'000, 300, 0.95},
                      {128, 160},
                      {0.7},
                      {{2000, 720}, {0, 480}}};
}

TEST(VideoRules, ValidationBoundaries) {
    using Change = std::function<void(VideoRules&)>;
    struct Case {
        const char* name;
        Change change;
        bool valid;
    } cases[] = {
        {"short side 144",
         [](auto& r) {
             r.picture.shortSide = 144;
             r.ladder.clear();
         },
         true},
        {"short side 1080", [](auto& r) { r.picture.shortSide = 1080; }, true},
        {"long side under short side", [](auto& r) { r.picture.longSide = 719; }, false},
        {"short side 143", [](auto& r) { r.picture.shortSide = 143; }, false},
        {"short side 1081",
         [](auto& r) {
             r.picture.shortSide = 1081;
             r.picture.longSide = 1920;
         },
         false},
        {"long side equal", [](auto& r) { r.picture.longSide = 720; }, true},
        {"long side 3841", [](auto& r) { r.picture.longSide = 3841; }, false},
        {"max fps NaN", [](auto& r) { r.picture.maxFps = NAN; }, false},
        {"anchor 100", [](auto& r) { r.rate.anchorKbps = 100; }, true},
        {"anchor 40000", [](auto& r) { r.rate.anchorKbps = 40'000; }, true},
        {"anchor 99", [](auto& r) { r.rate.anchorKbps = 99; }, false},
        {"anchor 40001", [](auto& r) { r.rate.anchorKbps = 40'001; }, false},
        {"crf 10",
         [](auto& r) {
             r.rate.mode = "crf";
             r.rate.crf = 10;
         },
         true},
        {"crf 40",
         [](auto& r) {
             r.rate.mode = "crf";
             r.rate.crf = 40;
         },
         true},
        {"crf absent", [](auto& r) { r.rate.mode = "crf"; }, false},
        {"crf 40.5",
         [](auto& r) {
             r.rate.mode = "crf";
             r.rate.crf = 40.5;
         },
         false},
        {"abr2 with wild crf", [](auto& r) { r.rate.crf = 99; }, true},
        {"mode in capitals", [](auto& r) { r.rate.mode = "ABR2"; }, false},
        {"passthrough kbps - 1", [](auto& r) { r.audio.passthroughMaxKbps = 127; }, true},
        {"passthrough kbps - 2", [](auto& r) { r.audio.passthroughMaxKbps = 126; }, false},
        {"share box 999999", [](auto& r) { r.shareBox->bytes = 999'999; }, false},
        {"no share box", [](auto& r) { r.shareBox.reset(); }, true},
        {"rung above short side", [](auto& r) { r.ladder[0].shortSide = 721; }, false},
        {"negative rung rate", [](auto& r) { r.ladder[1].minKbps = -1; }, false},
        {"schema 2", [](auto& r) { r.schema = 2; }, false},
        {"huge peak", [](auto& r) { r.rate.vbvMaxKbps = INT64_MAX; }, true},
        {"negative peak", [](auto& r) { r.rate.vbvMaxKbps = -5; }, true},
        {"lighter than 0.29", [](auto& r) { r.publish.lighterThan = 0.29; }, false},
    };
    EXPECT_TRUE(validRules().isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rules = validRules();
        c.change(rules);
        EXPECT_EQ(rules.isValid(), c.valid);
    }
}

TEST(VideoRules, DecodesWholeFilesOnly) {
    auto text = validRules().encode();
    EXPECT_EQ(VideoRules::decode(text), validRules());
    auto withoutOptionals = validRules();
    withoutOptionals.shareBox.reset();
    withoutOptionals.ladder.clear();
    EXPECT_EQ(withoutOptionals.encode().find("shareBox"), std::string::npos);
    EXPECT_EQ(VideoRules::decode(withoutOptionals.encode()), withoutOptionals);

    auto replaced = [&](const std::string& from, const std::string& to) {
        auto copy = text;
        copy.replace(copy.find(from), from.size(), to);
        return copy;
    };
    struct Case {
        const char* name;
        std::string text;
    } broken[] = {
        {"fractional integer", replaced("\"anchorKbps\": 2000", "\"anchorKbps\": 2000.5")},
        {"integer too large",
         replaced("\"anchorKbps\": 2000", "\"anchorKbps\": 18446744073709551615")},
        {"string for number", replaced("\"maxFps\": 30.0", "\"maxFps\": \"30\"")},
        {"missing required key", replaced("\"kbps\": 128,", "")},
        {"case differs", replaced("\"schema\"", "\"Schema\"")},
        {"not an object", "[1, 2]"},
        {"share box without bytes", replaced("\"bytes\": 25000000,", "")},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(VideoRules::decode(c.text), DecodingError);
        EXPECT_EQ(VideoRules::fromText(c.text), std::nullopt);
    }
    EXPECT_EQ(VideoRules::decode(replaced("\"schema\": 1,", "\"schema\": 1, \"extra\": [true],")),
              validRules());
    EXPECT_EQ(
        VideoRules::decode(replaced("\"mode\": \"abr2\",", "\"mode\": \"abr2\", \"crf\": null,")),
        validRules());
}

TEST(VideoRules, LoadsTheFirstValidFileInOrder) {
    testing::TemporaryFolder root;
    std::filesystem::create_directories(root / "Resources");
    std::filesystem::create_directories(root / "Helpers");
    auto executable = root / "Helpers/VeltrinWorker";
    auto resources = root / "Resources/video-share-rules.json";
    auto beside = root / "Helpers/video-share-rules.json";
    auto named = root / "named.json";
    auto variant = [](std::int64_t anchor) {
        auto rules = validRules();
        rules.rate.anchorKbps = anchor;
        return rules;
    };
    testing::writeFile(beside, variant(3000).encode());
    testing::writeFile(named, variant(4000).encode());
    EXPECT_EQ(VideoShare::loadRules(executable, std::nullopt, contentsOf), variant(3000));
    EXPECT_EQ(VideoShare::loadRules(executable, named.string(), contentsOf), variant(4000));

    auto invalid = variant(99);
    testing::writeFile(resources, invalid.encode());
    EXPECT_EQ(VideoShare::loadRules(executable, named.string(), contentsOf), variant(4000));
    testing::writeFile(resources, variant(5000).encode());
    EXPECT_EQ(VideoShare::loadRules(executable, named.string(), contentsOf), variant(5000));

    testing::TemporaryFolder empty;
    EXPECT_EQ(VideoShare::loadRules(empty / "Helpers/VeltrinWorker", std::nullopt, contentsOf),
              std::nullopt);
}

}  // namespace
}  // namespace veltrin
