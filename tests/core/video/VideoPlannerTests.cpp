#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/video/H264Level.h"
#include "VeltrinCore/video/VideoChanges.h"
#include "VeltrinCore/video/VideoPlanner.h"
#include "VeltrinCore/video/VideoProgress.h"

namespace veltrin {
namespace {

constexpr std::int64_t scratchLimit = 600'000'000;

VideoProbe probe1080p() {
    return VideoProbe{10,    1920,    1080,      0,     30, VideoProbe::Colour::sdr709,
                      false, 1,       false,     false, 1,  2,
                      true,  128'000, 50'000'000};
}

VideoRules rules(std::string mode = "abr2") {
    return VideoRules{
        1, {1080, 1920, 30}, {mode, 2000, 23, std::nullopt}, std::nullopt, {128, 160}, {0.9}, {}};
}

VideoPlan planOf(const VideoProbe& probe, const VideoRules& rules) {
    auto outcome = VideoPlanner::plan(probe, rules, scratchLimit);
    if (std::holds_alternative<VideoRefusal>(outcome))
        ADD_FAILURE() << "refused: " << sentence(std::get<VideoRefusal>(outcome));
    return std::holds_alternative<VideoPlan>(outcome) ? std::get<VideoPlan>(outcome) : VideoPlan{};
}

std::optional<VideoRefusal> refusalOf(const VideoProbe& probe, const VideoRules& rules) {
    auto outcome = VideoPlanner::plan(probe, rules, scratchLimit);
    if (auto* refusal = std::get_if<VideoRefusal>(&outcome))
        return *refusal;
    return std::nullopt;
}

TEST(VideoPlanner, RefusesInTheOrderOfItsChecks) {
    using Change = std::function<void(VideoProbe&, VideoRules&)>;
    struct Case {
        const char* name;
        Change change;
        std::optional<VideoRefusal> refusal;
    } cases[] = {
        {"plain 1080p", [](auto&, auto&) {}, std::nullopt},
        {"no video",
         [](auto& p, auto&) {
             p.videoTracks = 0;
             p.rotation.reset();
         },
         VideoRefusal::noVideo},
        {"two tracks, tilted",
         [](auto& p, auto&) {
             p.videoTracks = 2;
             p.rotation.reset();
         },
         VideoRefusal::severalTracks},
        {"tilted with alpha",
         [](auto& p, auto&) {
             p.rotation.reset();
             p.hasAlpha = true;
         },
         VideoRefusal::tilted},
        {"alpha", [](auto& p, auto&) { p.hasAlpha = true; }, VideoRefusal::alpha},
        {"slow motion", [](auto& p, auto&) { p.scaledTime = true; }, VideoRefusal::slowMotion},
        {"older", [](auto& p, auto&) { p.colour = VideoProbe::Colour::older; },
         VideoRefusal::olderColour},
        {"unproven", [](auto& p, auto&) { p.colour = VideoProbe::Colour::unproven; },
         VideoRefusal::colour},
        {"64 × 64 for 0.11 s",
         [](auto& p, auto&) {
             p.width = p.height = 64;
             p.durationSeconds = 0.11;
         },
         std::nullopt},
        // 0x7FFFFFFF ticks of 1/15360 s a picture, whatever length the headers state.
        {"a picture every 39 hours",
         [](auto& p, auto&) {
             p.fps = 15360.0 / 2147483647;
             p.durationSeconds = 0;
         },
         VideoRefusal::timestamps},
        {"a picture every 100 s", [](auto& p, auto&) { p.fps = 0.01; }, std::nullopt},
        {"63 wide", [](auto& p, auto&) { p.width = 63; }, VideoRefusal::tooSmall},
        {"0.1 s", [](auto& p, auto&) { p.durationSeconds = 0.1; }, VideoRefusal::tooSmall},
        {"NaN duration", [](auto& p, auto&) { p.durationSeconds = NAN; }, VideoRefusal::tooSmall},
        {"endless", [](auto& p, auto&) { p.durationSeconds = INFINITY; }, VideoRefusal::tooLong},
        {"NaN rate", [](auto& p, auto&) { p.fps = NAN; }, VideoRefusal::noVideo},
        {"infinite rate", [](auto& p, auto&) { p.fps = INFINITY; }, VideoRefusal::noVideo},
        {"negative rate", [](auto& p, auto&) { p.fps = -30; }, VideoRefusal::noVideo},
        {"share box too small for 100 s",
         [](auto& p, auto& r) {
             p.durationSeconds = 100;
             r.shareBox = VideoRules::ShareBox{10'000'000, 700, 0.9};
         },
         VideoRefusal::tooLong},
        {"2128 kbps for 1015 s",
         [](auto& p, auto&) {
             p.durationSeconds = 1015;
             p.sourceBytes = 0;
         },
         std::nullopt},
        {"2128 kbps for 1016 s",
         [](auto& p, auto&) {
             p.durationSeconds = 1016;
             p.sourceBytes = 0;
         },
         VideoRefusal::tooLong},
        {"ladder without a rung for 250",
         [](auto&, auto& r) {
             r.rate.anchorKbps = 250;
             r.ladder = {{300, 480}, {1000, 720}};
         },
         VideoRefusal::noSetting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = probe1080p();
        auto rules = veltrin::rules();
        c.change(probe, rules);
        EXPECT_EQ(refusalOf(probe, rules), c.refusal);
    }
}

TEST(VideoPlanner, PictureSizesAndLevels) {
    struct Case {
        const char* name;
        std::int64_t width, height;
        std::optional<std::int64_t> rotation;
        std::int64_t shortLimit, longLimit, anchor;
        std::vector<VideoRules::Rung> ladder;
        double fps, maxFps;
        std::int64_t planWidth, planHeight;
        std::string level;
        std::int64_t references;
    } cases[] = {
        {"4K into 1080p", 3840, 2160, 0, 1080, 1920, 2000, {}, 30, 30, 1920, 1080, "4.1", 4},
        {"portrait", 1920, 1080, 90, 720, 1280, 2000, {}, 30, 30, 720, 1280, "3.1", 5},
        {"upside down", 1920, 1080, 180, 720, 1280, 2000, {}, 30, 30, 1280, 720, "3.1", 5},
        {"odd square", 1001, 1001, 0, 1080, 1920, 2000, {}, 30, 30, 1000, 1000, "4.1", 5},
        {"ladder picks 720 at 1500",
         1920,
         1080,
         0,
         1080,
         1920,
         1500,
         {{2000, 1080}, {800, 720}, {0, 480}},
         30,
         30,
         1280,
         720,
         "3.1",
         5},
        {"ladder picks 1080 at 2000",
         1920,
         1080,
         0,
         1080,
         1920,
         2000,
         {{800, 720}, {2000, 1080}, {0, 480}},
         30,
         30,
         1920,
         1080,
         "4.1",
         4},
        {"720p60", 1280, 720, 0, 1080, 1920, 2000, {}, 60, 60, 1280, 720, "4.1", 5},
        {"1080p60", 1920, 1080, 0, 1080, 1920, 2000, {}, 60, 60, 1920, 1080, "4.2", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = probe1080p();
        probe.width = c.width;
        probe.height = c.height;
        probe.rotation = c.rotation;
        probe.fps = c.fps;
        auto rules = veltrin::rules();
        rules.picture = {c.shortLimit, c.longLimit, c.maxFps};
        rules.rate.anchorKbps = c.anchor;
        rules.ladder = c.ladder;
        auto plan = planOf(probe, rules);
        EXPECT_EQ(plan.width, c.planWidth);
        EXPECT_EQ(plan.height, c.planHeight);
        EXPECT_EQ(plan.level, c.level);
        EXPECT_EQ(plan.references, c.references);
    }
    // Sizes beyond any rules' short side, from the level table itself.
    EXPECT_EQ(H264Level::smallest(2560, 1440, 30).name, "5.1");
    EXPECT_EQ(H264Level::smallest(3840, 2160, 60).name, "5.2");
    EXPECT_EQ(H264Level::smallest(7680, 4320, 60).name, "5.2");
}

TEST(VideoPlanner, RatesCeilingsAndWorth) {
    auto probe = probe1080p();
    auto boxed = rules();
    probe.durationSeconds = 100;
    boxed.shareBox = VideoRules::ShareBox{10'000'000, 300, 0.9};
    EXPECT_EQ(planOf(probe, boxed).videoKbps, 604);

    auto abr = planOf(probe1080p(), rules());
    EXPECT_EQ(abr.vbvKbps, 10'000);
    EXPECT_EQ(abr.vbvBufferKbps, 10'000);
    EXPECT_EQ(abr.expectedBytes, 10 * 2128 * 125);

    auto crfRules = rules("crf");
    crfRules.rate.vbvMaxKbps = 6000;
    auto crf = planOf(probe1080p(), crfRules);
    EXPECT_EQ(crf.vbvKbps, 6000);
    EXPECT_EQ(crf.vbvBufferKbps, 12'000);
    EXPECT_EQ(crf.level, "4.1");
    EXPECT_EQ(crf.expectedBytes, std::nullopt);
    EXPECT_EQ(crf.crf, 23);
    auto small = probe1080p();
    small.width = 1280;
    small.height = 720;
    EXPECT_EQ(planOf(small, crfRules).level, "3.1");
    EXPECT_EQ(planOf(small, crfRules).vbvBufferKbps, 12'000);

    // Worth: 560 kbps for 1000 s is 70,000,000 bytes.
    auto worth = rules();
    worth.rate.anchorKbps = 432;
    worth.publish.lighterThan = 0.7;
    auto source = probe1080p();
    source.durationSeconds = 1000;
    source.sourceBytes = 100'000'000;
    EXPECT_EQ(refusalOf(source, worth), VideoRefusal::alreadyLight);
    source.sourceBytes = 100'000'002;
    EXPECT_EQ(planOf(source, worth).expectedBytes, 70'000'000);
    source.audioTracks = 0;
    source.durationSeconds = 1000.9;
    source.sourceBytes = 100'000'000;
    EXPECT_EQ(planOf(source, worth).expectedBytes, 70'063'000 - 16'000 * 1000);
    source.sourceBytes = 1000;
    EXPECT_EQ(refusalOf(source, worth), VideoRefusal::alreadyLight);
    EXPECT_EQ(refusalOf(source, rules("crf")), std::nullopt);
}

// In constant-quality mode the copy's rate is known only once encoded; it may run to the peak.
TEST(VideoPlanner, RoomAndLengthHoldAtThePeakRate) {
    auto crfRules = rules("crf");
    crfRules.rate.vbvMaxKbps = 4000;
    auto crf = planOf(probe1080p(), crfRules);
    ASSERT_EQ(crf.videoKbps, 2000);
    ASSERT_EQ(crf.vbvKbps, 4000);
    // 10 s at the 4,000 kbit/s peak: 5,000,000 bytes, twice, and 1,000,000,000 more.
    EXPECT_EQ(VideoPlanner::roomNeeded(crf, 10), 1'010'000'000);
    auto abr2 = planOf(probe1080p(), rules());
    ASSERT_TRUE(abr2.expectedBytes);
    EXPECT_EQ(VideoPlanner::roomNeeded(abr2, 10), 2 * *abr2.expectedBytes + 1'000'000'000);

    // Half of 90 % of the 600,000,000-byte ceiling, less 60 s of 128 kbit/s sound.
    EXPECT_EQ(VideoPlanner::largestPictureBytes(60, 128, scratchLimit), 270'000'000 - 960'000);
    // The largest expected copy caps a larger ceiling.
    EXPECT_EQ(VideoPlanner::largestPictureBytes(0, 128, 2'000'000'000), 377'487'360);
    EXPECT_LT(VideoPlanner::largestPictureBytes(10, 128, -1), 0);
    // The length check passes 16 minutes at the anchor, whose picture fits; at the peak it
    // would not: 480,000,000 bytes against the 254,640,000 the picture may take.
    auto sixteenMinutes = probe1080p();
    sixteenMinutes.durationSeconds = 960;
    sixteenMinutes.sourceBytes = 2'000'000'000;
    auto longPlan = planOf(sixteenMinutes, crfRules);
    const auto largest = VideoPlanner::largestPictureBytes(960, 128, scratchLimit);
    EXPECT_EQ(largest, 254'640'000);
    EXPECT_LT(960 * longPlan.videoKbps * 125, largest);
    EXPECT_GT(960 * longPlan.vbvKbps * 125, largest);
}

TEST(VideoPlanner, OutputFrameRate) {
    struct Case {
        double source, maxFps;
        std::int64_t numerator, denominator;
    } cases[] = {
        {29.97, 30, 30000, 1001}, {59.94, 30, 30000, 1001}, {120, 60, 60, 1},      {100, 30, 25, 1},
        {25, 24, 12500, 1000},    {12.5, 30, 12500, 1000},  {90, 60, 45000, 1000}, {0, 30, 30, 1},
        {60, 30, 30, 1},          {1e300, 30, 30500, 1000}, {INFINITY, 30, 30, 1}, {NAN, 30, 30, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto [numerator, denominator] = VideoPlanner::outputFrameRate(c.source, c.maxFps);
        EXPECT_EQ(numerator, c.numerator);
        EXPECT_EQ(denominator, c.denominator);
    }
}

TEST(VideoChanges, Sentences) {
    auto source = probe1080p();
    source.width = 3840;
    source.height = 2160;
    source.fps = 59.94;
    source.colour = VideoProbe::Colour::hlg;
    source.audioChannels = 6;
    auto plan = planOf(source, rules());
    EXPECT_EQ(VideoChanges(source, plan, false).sentence(),
              "Share copy \u00B7 1080p (was 4K) \u00B7 29.97 fps (was 59.94) \u00B7 SDR (was HDR) "
              "\u00B7 stereo (was 6 channels) \u00B7 original preserved");
    EXPECT_EQ(VideoChanges(probe1080p(), planOf(probe1080p(), rules()), false).sentence(),
              "Share copy \u00B7 original preserved");
    EXPECT_EQ(
        VideoChanges(source, plan, true).sentence().find("audio dropped \u00B7 original"),
        std::string("Share copy \u00B7 1080p (was 4K) \u00B7 29.97 fps (was 59.94) \u00B7 SDR "
                    "(was HDR) \u00B7 ")
            .size());

    struct Size {
        std::int64_t width, height;
        const char* text;
    } sizes[] = {{1920, 1080, "1080p"},
                 {1080, 1920, "1080p"},
                 {3840, 2160, "4K"},
                 {1000, 1000, "1000 \u00D7 1000"}};
    for (const auto& s : sizes)
        EXPECT_EQ(VideoChanges::resolution(s.width, s.height), s.text);
    struct Rate {
        double fps;
        const char* text;
    } rates[] = {{29.97, "29.97"}, {23.976, "23.98"}, {12.5, "12.5"},   {30.0, "30"},
                 {30.04, "30"},    {59.94, "59.94"},  {14.333, "14.33"}};
    for (const auto& r : rates)
        EXPECT_EQ(VideoChanges::rate(r.fps), r.text);
}

// The application sets the user's locale; texts that other programs or people read stay the
// same. scripts/setup generates this locale.
TEST(VideoPlanner, MachineWrittenNumbersIgnoreTheLocale) {
    std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not generated";
    char comma[16];
    std::snprintf(comma, sizeof comma, "%.1f", 0.5);
    EXPECT_STREQ(comma, "0,5");
    EXPECT_EQ(VideoChanges::rate(29.97), "29.97");
    EXPECT_EQ(VideoProgress::text(0.5), "0.500\n");
    EXPECT_EQ(generalDecimalText(21.5), "21.5");
    EXPECT_EQ(fixedDecimalText(59.94, 3), "59.940");
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace veltrin
