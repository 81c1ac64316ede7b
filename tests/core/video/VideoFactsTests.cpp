/*
 * Checks the arithmetic behind a video's displayed facts, the reading of edit lists and sample
 * tables from a movie's bytes, and the placing of pictures on a constant frame rate. The tests
 * mostly walk a table of named cases, comparing one call with one expected value per row. For the
 * MovieEdits tests, helpers build small moov boxes from the inside out, so each nested size is
 * right before a test damages it. The FrameGrid tests depend on order: a grid is built from the
 * first picture's time, later times are placed one by one, and the end time goes last. No state
 * passes from one test to another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "BoxBuilder.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/FrameGrid.h"
#include "VeltrinCore/video/VideoFacts.h"
#include "VeltrinCore/video/tables/MovieEdits.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

using testing::Bytes;

// A matrix has a rotation only when it is close to one of the four quarter turns: 0.9999 still
// passes for 1. Mirroring, doubling and an eighth of a turn give nullopt, which is a different
// answer from 0 degrees.
TEST(VideoFacts, Rotation) {
    struct Case {
        double a, b, c, d;
        std::optional<std::int64_t> degrees;
    } cases[] = {
        {1, 0, 0, 1, 0},
        {0, 1, -1, 0, 90},
        {-1, 0, 0, -1, 180},
        {0, -1, 1, 0, 270},
        {0.9999, 0, 0, 1, 0},
        {-1, 0, 0, 1, std::nullopt},
        {0.7071, 0.7071, -0.7071, 0.7071, std::nullopt},
        {2, 0, 0, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows share one EXPECT line, so without the trace a failure would not show which
        // matrix it came from.
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
        EXPECT_EQ(VideoFacts::rotation(c.a, c.b, c.c, c.d), c.degrees);
    }
}

// What the preview reads of a track: its display matrix applied to the stored size, the rate
// it states and its sound's estimated data rate, each as the comparison's facts table shows it.
TEST(VideoFacts, DisplayedSizeUnderTheWholeMatrix) {
    // The shown width is |a*width + c*height| and the shown height |b*width + d*height|, rounded
    // to the nearest whole number: 3839 * 0.5 = 1919.5 gives 1920, 7677 * 0.25 = 1919.25 gives
    // 1919. The terms keep their signs until they are added, so a 100 by 100 picture turned by an
    // eighth has width 70.7 - 70.7 = 0 and height 141. A result that is not a number or is too
    // large falls back to the stored size.
    struct Case {
        const char* name;
        std::int64_t width, height;
        VideoFacts::Transform transform;
        std::int64_t shownWidth, shownHeight;
    } cases[] = {
        {"identity", 1920, 1080, {}, 1920, 1080},
        {"quarter turn", 1920, 1080, {0, 1, -1, 0}, 1080, 1920},
        {"half turn", 1920, 1080, {-1, 0, 0, -1}, 1920, 1080},
        {"three quarters", 1920, 1080, {0, -1, 1, 0}, 1080, 1920},
        {"mirrored", 1920, 1080, {-1, 0, 0, 1}, 1920, 1080},
        {"scaled to 1919.5 wide", 3839, 2159, {0.5, 0, 0, 0.5}, 1920, 1080},
        {"scaled to 1919.25 wide", 7677, 4319, {0.25, 0, 0, 0.25}, 1919, 1080},
        {"an eighth of a turn",
         100,
         100,
         {0.70710678, 0.70710678, -0.70710678, 0.70710678},
         0,
         141},
        {"scale beyond any size", 1920, 1080, {1e300, 0, 0, 1e300}, 1920, 1080},
        {"not a number", 1920, 1080, {std::nan(""), 0, 0, 1}, 1920, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoFacts::displayedSize(c.width, c.height, c.transform),
                  std::pair(c.shownWidth, c.shownHeight));
    }
}

// The expected 30000/1001 passes through float because EXPECT_EQ compares exactly: a quotient kept
// in double precision would differ in its last digits and fail. A zero or negative term yields the
// rate 0 instead of a division by zero or a negative rate.
TEST(VideoFacts, StatedRateAndWholeBitsPerSecond) {
    struct Rate {
        std::int64_t numerator, denominator;
        double fps;
    } rates[] = {
        {30000, 1001, static_cast<float>(30000.0 / 1001)},
        {25, 1, 25},
        {0, 0, 0},
        {0, 1, 0},
        {25, 0, 0},
        {-30, 1, 0},
    };
    for (const auto& r : rates) {
        SCOPED_TRACE(::testing::Message() << r.numerator << "/" << r.denominator);
        EXPECT_EQ(VideoFacts::statedRate(r.numerator, r.denominator), r.fps);
    }
    // The estimate is cut down, not rounded, so 125,999.9 becomes 125,999 and 0.9 becomes 0.
    // Negative, NaN and infinite estimates become 0, since converting the last two to an integer
    // is undefined in C++.
    struct Bits {
        double estimated;
        std::int64_t whole;
    } bits[] = {
        {125'999.9, 125'999}, {128'000, 128'000}, {0.9, 0}, {-5, 0},
        {std::nan(""), 0},    {HUGE_VAL, 0},
    };
    for (const auto& b : bits) {
        SCOPED_TRACE(b.estimated);
        EXPECT_EQ(VideoFacts::wholeBitsPerSecond(b.estimated), b.whole);
    }
}

// A container's average frame rate stands while its samples' spacing bears it out; one far from
// it gives way to the rate the spacing shows.
TEST(VideoFacts, TheRateIsTheOneThePicturesShow) {
    // The spacing is turned into a rate and compared with the stated one. 31.4 against 30 is 4.7 %
    // off, so 30 stands; 32 is 6.7 % off, so 32 is shown. The variable rate's 59 / 2.9333 = 20.11
    // is close enough to 1800 / 89 = 20.22. A missing or unusable spacing leaves the stated rate
    // alone, but an unusable stated rate gives 0 even when the spacing is good.
    const double nan = std::nan("");
    const struct {
        const char* name;
        double stated;
        std::optional<double> spacing;
        double shown;
    } cases[] = {
        {"borne out", 30, 1 / 30.0, 30},
        {"NTSC", 30000 / 1001.0, 1001 / 30000.0, 30000 / 1001.0},
        {"a variable rate's average", 1800 / 89.0, 2.9333 / 59, 1800 / 89.0},
        {"within 5 %", 30, 1 / 31.4, 30},
        {"beyond 5 %", 30, 1 / 32.0, 32},
        {"a fragmented movie's", 3600 / 7.0, 1 / 30.0, 30},
        {"no spacing", 25, std::nullopt, 25},
        {"a spacing of 0", 25, 0.0, 25},
        {"a spacing that is no number", 25, nan, 25},
        {"no average", 0, 1 / 30.0, 0},
        {"an average that is no number", nan, 1 / 30.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(VideoFacts::shownRate(c.stated, c.spacing), c.shown, 1e-9);
    }
}

// Tags outrank size: a bt709 matrix makes a 480 picture sdr709, and a 601 matrix makes a 1080 one
// older. Only with no tags does the short side decide, between 480 and 720 in these rows. Tags
// that contradict each other give unproven, and the Dolby Vision flag does so even over three
// bt709 tags.
TEST(VideoFacts, Colour) {
    using Colour = VideoProbe::Colour;
    using Tags = VideoFacts::ColourTags;
    // The tags stand in the order transfer, primaries, matrix; an empty one means the stream does
    // not state it. HLG accepts missing primaries but not bt709 ones.
    struct Case {
        const char* name;
        Tags tags;
        std::int64_t shortSide;
        bool dolbyVision;
        Colour colour;
    } cases[] = {
        {"untagged 480", {}, 480, false, Colour::older},
        {"untagged 720", {}, 720, false, Colour::sdr709},
        {"601 matrix at 1080", {{}, {}, "smpte170m"}, 1080, false, Colour::older},
        {"bt470bg matrix", {"bt709", {}, "bt470bg"}, 1080, false, Colour::older},
        {"2020 primaries, 709 transfer", {"bt709", "bt2020", {}}, 1080, false, Colour::unproven},
        {"hlg", {"arib-std-b67", "bt2020", "bt2020nc"}, 1080, false, Colour::hlg},
        {"hlg untagged primaries", {"arib-std-b67", {}, {}}, 1080, false, Colour::hlg},
        {"hlg with 709 primaries", {"arib-std-b67", "bt709", {}}, 1080, false, Colour::unproven},
        {"hlg with 601 matrix", {"arib-std-b67", {}, "smpte170m"}, 1080, false, Colour::unproven},
        {"pq", {"smpte2084", "bt2020", "bt2020nc"}, 1080, false, Colour::unproven},
        {"dolby vision 5", {"bt709", "bt709", "bt709"}, 1080, true, Colour::unproven},
        {"709 only matrix", {{}, {}, "bt709"}, 480, false, Colour::sdr709},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoFacts::colour(c.tags, c.shortSide, c.dolbyVision), c.colour);
    }
}

// Builds a movie with one track and one edit of 1000 ticks. The rate is 16.16 fixed point, so
// 0x10000 is normal speed and 0x4000 a quarter of it.
Bytes movie(std::uint32_t trackID, std::int32_t rate, std::int32_t mediaTime = 0, int version = 0) {
    using namespace testing;
    // Version 1 widens only the edit's length and media time to 8 bytes; the rate stays at 4.
    // Writing it wider would shift whatever follows.
    int timeBytes = version == 1 ? 8 : 4;
    auto header =
        fullBox("tkhd", 0, concat({bigEndian(0, 8), bigEndian(trackID, 4), Bytes(68, 0)}));
    // The media time is widened as a signed number first, so -1, the mark of an empty edit, is all
    // one bits in 8 bytes as well as in 4.
    auto entry = concat(
        {bigEndian(1000, timeBytes),
         bigEndian(static_cast<std::uint64_t>(static_cast<std::int64_t>(mediaTime)), timeBytes),
         bigEndian(static_cast<std::uint32_t>(rate), 4)});
    auto edits = box("edts", fullBox("elst", version, concat({bigEndian(1, 4), entry})));
    return box("moov", concat({box("mvhd", Bytes(100, 0)), box("trak", concat({header, edits}))}));
}

// Small departures from normal speed are tolerated: 328 / 65536 is 0.5 % and passes, 1311 / 65536
// is 2 % and counts as scaled. An empty edit plays no media, so its rate is ignored, and a rate of
// 0 is a held picture, not a change of speed.
TEST(MovieEdits, FindsEditsThatChangeSpeed) {
    struct Case {
        const char* name;
        Bytes moov;
        std::uint32_t trackID;
        bool scaled;
    } cases[] = {
        {"normal speed", movie(1, 0x10000), 1, false},
        {"quarter speed", movie(1, 0x4000), 1, true},
        {"half a percent fast", movie(1, 0x10000 + 328), 1, false},
        {"two percent fast, 64-bit entries", movie(1, 0x10000 + 1311, 0, 1), 1, true},
        {"empty edit", movie(1, 0x4000, -1), 1, false},
        {"other track", movie(2, 0x4000), 1, false},
        {"freeze-frame (a dwell: it holds a picture)", movie(1, 0), 1, false},
        {"cut short",
         [] {
             // The last 6 bytes are the edit's rate and half of its media time. The boxes around
             // them still state their full sizes, so the reader meets sizes that run past the data
             // and must answer false.
             auto m = movie(1, 0x4000);
             m.resize(m.size() - 6);
             return m;
         }(),
         1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MovieEdits::hasScaledTime(c.moov, c.trackID), c.scaled);
    }
}

// A movie of a sound (or picture) track whose edit list has version 0 entries of (movie ticks,
// media time), at 1000 movie and 48,000 media ticks a second.
Bytes editedMovie(const std::string& handler,
                  const std::vector<std::pair<std::uint32_t, std::int32_t>>& edits) {
    using namespace testing;
    // Version 0 of mvhd and mdhd both put two 4-byte times before the time scale, so one lambda
    // serves for both boxes.
    const auto scale = [](std::uint32_t ticks) {
        return concat({bigEndian(0, 8), bigEndian(ticks, 4), Bytes(8, 0)});
    };
    // The count must agree with the entries appended below. Each entry has normal speed, as these
    // tests vary only lengths and media times.
    Bytes entries = bigEndian(edits.size(), 4);
    for (auto [length, media] : edits)
        entries = concat({entries, bigEndian(length, 4),
                          bigEndian(static_cast<std::uint32_t>(media), 4), bigEndian(0x10000, 4)});
    // The handler type sits after 4 bytes of hdlr's payload; it is what tells a sound track from a
    // picture track in the delayedSound cases.
    auto media = box(
        "mdia", concat({fullBox("mdhd", 0, scale(48000)),
                        fullBox("hdlr", 0, concat({Bytes(4, 0), fourCC(handler), Bytes(12, 0)}))}));
    auto header = fullBox("tkhd", 0, concat({bigEndian(0, 8), bigEndian(1, 4), Bytes(68, 0)}));
    auto track = box("trak", concat({header, box("edts", fullBox("elst", 0, entries)), media}));
    return box("moov", concat({fullBox("mvhd", 0, scale(1000)), track}));
}

// Where a track goes from one piece to the next: where each edit after the first begins.
TEST(MovieEdits, FindsWhereEachEditBegins) {
    // The edits last 0.678 s, 12.25 s and 15 s, so the second begins at 0.678 and the third at
    // 0.678 + 12.25 = 12.928. The empty edit takes up time like any other.
    const auto cut = editedMovie("soun", {{678, -1}, {12250, 0}, {15000, 720000}});
    EXPECT_EQ(MovieEdits::editStarts(cut, 1, 10), (std::vector<double>{0.678, 12.928}));
    // The last argument limits how many starts come back: the list is cut to the first one, not
    // refused.
    EXPECT_EQ(MovieEdits::editStarts(cut, 1, 1), std::vector<double>{0.678});
    // An unknown track and a track with a single edit both give an empty list, so a caller cannot
    // tell them apart by the result.
    EXPECT_TRUE(MovieEdits::editStarts(cut, 2, 10).empty());
    EXPECT_TRUE(MovieEdits::editStarts(editedMovie("soun", {{20000, 1024}}), 1, 10).empty());
}

// FFmpeg's muxer gives a late sound an empty edit up to its first packet, then plays every
// packet; the edit list is set to wait until its first sample and skip what comes before it.
TEST(MovieEdits, StartsALateSoundPastThePacketsThatPrimeItsDecoder) {
    // The delay grows from 678 to 700 ticks, which is 0.7 s, and the media starts at sample 1024,
    // which is 1024 / 48000 s. The second edit loses the 22 ticks the delay gained, so the sound
    // still ends at 20,700.
    const auto late = editedMovie("soun", {{678, -1}, {20022, 0}});
    const auto edits = MovieEdits::delayedSound(late, 0.7, 1024.0 / 48000);
    ASSERT_TRUE(edits);
    // The answer is a patch, bytes and the offset they go to, that overwrites without changing the
    // length. Nothing after it moves, so box sizes stay valid; comparing the whole movie proves
    // that no other byte changed.
    Bytes patched = late;
    std::copy(edits->bytes.begin(), edits->bytes.end(), patched.begin() + edits->at);
    EXPECT_EQ(patched, editedMovie("soun", {{700, -1}, {20000, 1024}}));

    // No patch is offered without an empty edit in front, for a picture track, or when the second
    // edit already skips into the media; patching that last one would skip samples twice.
    for (const auto& other :
         {editedMovie("soun", {{20000, 1024}}), editedMovie("vide", {{678, -1}, {20022, 0}}),
          editedMovie("soun", {{678, -1}, {20022, 1024}})})
        EXPECT_FALSE(MovieEdits::delayedSound(other, 0.7, 1024.0 / 48000));
}

// A movie of 1000 ticks a second whose track 1 holds four seconds of media, 100 samples of
// 512 ticks at 12,800 a second, played by version 0 edits of (movie ticks, media ticks, rate);
// no edit list when `edits` is empty.
Bytes fourSecondsPlayedBy(const std::vector<std::tuple<std::uint32_t, std::int32_t, int>>& edits) {
    using namespace testing;
    const auto scale = [](std::uint32_t ticks) {
        return concat({bigEndian(0, 8), bigEndian(ticks, 4), Bytes(8, 0)});
    };
    Bytes entries = bigEndian(edits.size(), 4);
    for (auto [length, media, rate] : edits)
        entries =
            concat({entries, bigEndian(length, 4), bigEndian(static_cast<std::uint32_t>(media), 4),
                    bigEndian(static_cast<std::uint32_t>(rate), 4)});
    // 100 * 512 = 51,200 ticks are 4 s at 12,800 a second. The cases below count on this end, so
    // changing any of these numbers moves where their edits run out.
    auto times =
        fullBox("stts", 0, concat({bigEndian(1, 4), bigEndian(100, 4), bigEndian(512, 4)}));
    auto media =
        box("mdia", concat({fullBox("mdhd", 0, scale(12800)), box("minf", box("stbl", times))}));
    auto header = fullBox("tkhd", 0, concat({bigEndian(0, 8), bigEndian(1, 4), Bytes(68, 0)}));
    // With no edits the edts box is left out altogether, which is not the same input as an elst
    // with a count of 0.
    auto list = edits.empty() ? Bytes{} : box("edts", fullBox("elst", 0, entries));
    return box("moov", concat({fullBox("mvhd", 0, scale(1000)),
                               box("trak", concat({header, list, media}))}));
}

// How long a track's edits play: pieces of the media played again make it longer than the
// media (FFmpeg states the media's length then), an edit runs out where the media does, one of
// media past its end plays nothing, and a delay before the first picture is none of it.
TEST(MovieEdits, ReadsHowLongTheEditsPlay) {
    constexpr int normal = 0x10000;
    // The pieces start at 0, 0.3, 0.6 and 0.9 s in turn and last 0.6 s, so none reaches the
    // media's end and the total is 10 * 0.6 = 6 s.
    std::vector<std::tuple<std::uint32_t, std::int32_t, int>> replayed;
    for (int i = 0; i < 10; ++i)
        replayed.emplace_back(600, 3840 * (i % 4), normal);
    // Three seconds from 25600 (2 s in) find only 2 s of media and count as 2 when they play last;
    // three seconds from 38400 keep their full length when another piece follows, hence 3 + 1 = 4.
    // An edit starting at 51200, the very end, or beyond it adds 0, whether first or last. Rate 0
    // uses up no media, so 2 s held from 3.9 s in stay 2.
    const struct {
        const char* name;
        Bytes moov;
        std::optional<double> seconds;
    } cases[] = {
        {"the whole media", fourSecondsPlayedBy({{4000, 0, normal}}), 4},
        {"ten pieces of 0.6 s, some played again", fourSecondsPlayedBy(replayed), 6},
        {"after a delay", fourSecondsPlayedBy({{500, -1, normal}, {1000, 0, normal}}), 1},
        {"past the media's end", fourSecondsPlayedBy({{3000, 25600, normal}}), 2},
        {"past the media's end, then a piece",
         fourSecondsPlayedBy({{3000, 38400, normal}, {1000, 0, normal}}), 4},
        {"a freeze-frame near the end", fourSecondsPlayedBy({{2000, 49920, 0}}), 2},
        {"pieces past the media's end, last",
         fourSecondsPlayedBy({{1000, 0, normal}, {1000, 51200, normal}, {1000, 64000, normal}}), 1},
        {"a piece past the media's end, first",
         fourSecondsPlayedBy({{1000, 64000, normal}, {1000, 0, normal}}), 1},
        {"no edit list", fourSecondsPlayedBy({}), std::nullopt},
        {"only a delay", fourSecondsPlayedBy({{500, -1, normal}}), std::nullopt},
        {"no track 1", movie(2, normal), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seconds = MovieEdits::editedSeconds(c.moov, 1);
        // ASSERT ends the test here on a mismatch, which keeps the dereference below from reading
        // an empty optional.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (c.seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-9);
        }
    }
}

// The slots each picture of `times` fills, the last one placed against `end`.
std::vector<std::int64_t> slots(double fps, double duration, std::vector<double> times,
                                double end) {
    // The first time goes to the constructor and is not placed, so `times` must hold at least one
    // picture.
    FrameGrid grid(times.front(), fps, duration);
    std::vector<std::int64_t> filled;
    // A picture's length is known only when the next one arrives: place(times[i]) returns the
    // slots filled by picture i - 1.
    for (std::size_t i = 1; i < times.size(); ++i)
        filled.push_back(grid.place(times[i]));
    // The end time closes the last picture, which makes the result as long as `times`.
    filled.push_back(grid.place(end));
    return filled;
}

// A movie whose track 1 has the media time scale `scale` and the sample table `durations`
// (pairs of sample count and duration).
Bytes timedMovie(std::uint32_t scale,
                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& durations) {
    using namespace testing;
    auto header = fullBox("tkhd", 0, concat({bigEndian(0, 8), bigEndian(1, 4), Bytes(68, 0)}));
    auto media = fullBox("mdhd", 0, concat({bigEndian(0, 8), bigEndian(scale, 4), Bytes(8, 0)}));
    Bytes entries = bigEndian(durations.size(), 4);
    for (auto [count, duration] : durations)
        entries = concat({entries, bigEndian(count, 4), bigEndian(duration, 4)});
    auto table = box("minf", box("stbl", fullBox("stts", 0, entries)));
    return box("moov", box("trak", concat({header, box("mdia", concat({media, table}))})));
}

TEST(MovieEdits, ReadsTheTimeASampleLastsFromItsTable) {
    // The mean is weighted by sample count: (10 * 20 + 10 * 40) / 20 = 30 ticks, or 0.05 s at 600
    // a second. An unusable time scale gives NaN while too few samples give nullopt, and the
    // one-sample row, whose scale is 0 too, shows that the count decides first.
    struct Case {
        const char* name;
        Bytes moov;
        std::optional<double> seconds;  // NaN: a time scale no file may have
    } cases[] = {
        {"30 fps", timedMovie(15360, {{180, 512}}), 1 / 30.0},
        {"two runs", timedMovie(600, {{10, 20}, {10, 40}}), 0.05},
        {"time scale 1", timedMovie(1, {{180, 512}}), 512},
        {"durations 0", timedMovie(15360, {{180, 0}}), 0},
        {"time scale 0", timedMovie(0, {{180, 512}}), NAN},
        {"time scale 0xFFFFFFFF", timedMovie(0xFFFFFFFF, {{180, 512}}), NAN},
        {"one sample", timedMovie(0, {{1, 512}}), std::nullopt},
        {"no track 1", movie(2, 0x10000), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto seconds = MovieEdits::meanSampleSeconds(c.moov, 1);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (!c.seconds)
            continue;
        // NaN is unequal even to itself, so an ordinary comparison would fail on a correct answer.
        if (std::isnan(*c.seconds)) {
            EXPECT_TRUE(std::isnan(*seconds));
        } else {
            EXPECT_DOUBLE_EQ(*seconds, *c.seconds);
        }
    }
}

// A movie whose track 1 has the sample table boxes `tables` (sizes, sample-to-chunk, chunks).
Bytes tabledMovie(std::initializer_list<Bytes> tables) {
    using namespace testing;
    auto header = fullBox("tkhd", 0, concat({bigEndian(0, 8), bigEndian(1, 4), Bytes(68, 0)}));
    auto table = box("mdia", box("minf", box("stbl", concat(tables))));
    return box("moov", box("trak", concat({header, table})));
}

// A table of `entries` of `width` bytes each, after their count.
Bytes entries(const std::string& type, const std::vector<std::uint64_t>& entries, int width) {
    using namespace testing;
    // The count comes from the list, so these tables are consistent in themselves; `width` is 4
    // for stco and 8 for co64.
    Bytes payload = bigEndian(entries.size(), 4);
    for (auto entry : entries)
        payload = concat({payload, bigEndian(entry, width)});
    return fullBox(type, 0, payload);
}

// Sample sizes: `each` for all `count` samples, or one each.
Bytes sizes(std::uint32_t each, std::uint32_t count, const std::vector<std::uint64_t>& sizes = {}) {
    using namespace testing;
    // An `each` of 0 means that the sizes are listed one by one. `count` is not checked against
    // the list, which lets a test state 4 samples and supply 2 sizes.
    Bytes payload = concat({bigEndian(each, 4), bigEndian(count, 4)});
    for (auto size : sizes)
        payload = concat({payload, bigEndian(size, 4)});
    return fullBox("stsz", 0, payload);
}

// Sample-to-chunk entries of (first chunk, samples in each chunk).
Bytes chunkRuns(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs) {
    using namespace testing;
    // Chunks are numbered from 1, and a run holds until the first chunk of the next run. The
    // trailing 1 is the sample description index.
    Bytes payload = bigEndian(runs.size(), 4);
    for (auto [first, samples] : runs)
        payload = concat({payload, bigEndian(first, 4), bigEndian(samples, 4), bigEndian(1, 4)});
    return fullBox("stsc", 0, payload);
}

TEST(MovieEdits, PlacesEachSampleByItsChunkAndTheSizesBeforeIt) {
    using testing::bigEndian;
    using testing::concat;
    using Starts = std::vector<std::uint64_t>;
    // The 4 states the width of a size in bits, so 0x12 0x30 holds 1, 2 and 3, with the last half
    // byte as padding. From a chunk at 50 the samples start at 50, 50 + 1 and 51 + 2.
    const auto compact = testing::fullBox(
        "stz2", 0, concat({Bytes{0, 0, 0, 4}, bigEndian(3, 4), Bytes{0x12, 0x30}}));
    // A sample starts at its chunk's offset plus the sizes before it in that chunk: 100 and 100 +
    // 10, then 500 and 500 + 30. Runs {1, 2} and {3, 1} put two samples in chunks 1 and 2 and one
    // in chunk 3. A last chunk may have room to spare, but tables that cannot be followed to the
    // last sample give nullopt, not a partial list.
    const struct {
        const char* name;
        Bytes moov;
        std::optional<Starts> starts;
    } cases[] = {
        {"a size each, chunks of two",
         tabledMovie(
             {sizes(0, 4, {10, 20, 30, 40}), chunkRuns({{1, 2}}), entries("stco", {100, 500}, 4)}),
         Starts{100, 110, 500, 530}},
        {"one size for all, two runs of chunks",
         tabledMovie({sizes(8, 5), chunkRuns({{1, 2}, {3, 1}}), entries("stco", {0, 100, 200}, 4)}),
         Starts{0, 8, 100, 108, 200}},
        {"64-bit chunk offsets",
         tabledMovie({sizes(5, 2), chunkRuns({{1, 2}}), entries("co64", {1ull << 33}, 8)}),
         Starts{1ull << 33, (1ull << 33) + 5}},
        {"compact sizes of 4 bits",
         tabledMovie({compact, chunkRuns({{1, 3}}), entries("stco", {50}, 4)}), Starts{50, 51, 53}},
        {"chunks that hold more than the samples",
         tabledMovie({sizes(4, 3), chunkRuns({{1, 2}}), entries("stco", {0, 100}, 4)}),
         Starts{0, 4, 100}},
        {"a chunk of no samples",
         tabledMovie({sizes(4, 3), chunkRuns({{1, 0}}), entries("stco", {0, 100}, 4)}),
         std::nullopt},
        {"sample-to-chunk entries out of order",
         tabledMovie({sizes(4, 2), chunkRuns({{2, 1}, {1, 1}}), entries("stco", {0, 100}, 4)}),
         std::nullopt},
        {"more samples than followed",
         tabledMovie({sizes(1, 11), chunkRuns({{1, 11}}), entries("stco", {0}, 4)}), std::nullopt},
        {"sizes past their box",
         tabledMovie({sizes(0, 4, {1, 2}), chunkRuns({{1, 4}}), entries("stco", {0}, 4)}),
         std::nullopt},
        {"no chunk offsets", tabledMovie({sizes(4, 2), chunkRuns({{1, 2}})}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 10 is the most samples to follow. Unlike editStarts, which shortens its list, a
        // movie of 11 samples gets no answer at all.
        EXPECT_EQ(MovieEdits::sampleStarts(c.moov, 1, 10), c.starts);
    }
    EXPECT_FALSE(MovieEdits::sampleStarts(cases[0].moov, 2, 10));
}

TEST(FrameGrid, PlacesPicturesOnTheRateGrid) {
    // 600 pictures at 60 a second go onto a 30 fps grid of 10 s, which has 300 slots.
    std::vector<double> sixty;
    for (int i = 0; i < 600; ++i)
        sixty.push_back(i / 60.0);
    auto fromSixty = slots(30, 10, sixty, 10);
    // The sum and the count of ones together show that 300 pictures fill one slot each and the
    // rest fill none; the sum alone would also allow a few pictures with long stretches.
    EXPECT_EQ(std::accumulate(fromSixty.begin(), fromSixty.end(), std::int64_t{0}), 300);
    EXPECT_EQ(std::count(fromSixty.begin(), fromSixty.end(), 1), 300);

    // A slot is 0.04 s long at 25 fps. The picture at 0.08 stands until 2.08 and so fills 2 / 0.04
    // = 50 slots, and the one at 2.12 fills 2 up to the end at 2.2.
    std::vector<double> withFreeze{0, 0.04, 0.08, 2.08, 2.12};
    EXPECT_EQ(slots(25, 2.2, withFreeze, 2.2), (std::vector<std::int64_t>{1, 1, 50, 1, 2}));
    EXPECT_EQ(slots(25, 10, {0, 9.8}, 10), (std::vector<std::int64_t>{245, 5}));
    // Slots are counted from the first picture, not from 0: 0.5 s is slot 0, 0.54 s is slot 1 and
    // the end at 1.5 s is slot 25, which leaves 24 for the second picture.
    EXPECT_EQ(slots(25, 1, {0.5, 0.54}, 1.5), (std::vector<std::int64_t>{1, 24}));
    // Two pictures 0.5 ms apart, the first exactly on a slot: the later one takes it.
    EXPECT_EQ(slots(25, 1, {0, 0.04, 0.0405, 0.08}, 0.08), (std::vector<std::int64_t>{1, 0, 1, 0}));
    // A picture earlier than the next open slot is dropped, never shown backwards.
    EXPECT_EQ(slots(25, 1, {0, 0.2, 0.1, 0.24}, 0.24), (std::vector<std::int64_t>{5, 0, 1, 0}));
}

// Gaps of a microsecond count as standing still, just like gaps of 0. One repeated time is
// harmless, and so are two still gaps out of four; the stream collapses when nearly all its
// pictures share a moment, even though the end time lies well past them.
TEST(FrameGrid, TimesThatDoNotMoveCollapseTheStream) {
    struct Case {
        const char* name;
        std::vector<double> times;
        double end;
        bool collapsed;
    } cases[] = {
        {"every picture at 0", std::vector<double>(180, 0.0), 6, true},
        {"microseconds apart", {0, 1e-6, 2e-6, 3e-6, 4e-6}, 1, true},
        {"a steady 30 fps", {0, 1 / 30.0, 2 / 30.0, 3 / 30.0}, 4 / 30.0, false},
        {"one repeated time among many", {0, 0.04, 0.04, 0.08, 0.12, 0.16}, 0.2, false},
        {"half bunched", {0, 0, 0, 0.04, 0.08}, 0.12, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases start at time 0, so the end time also serves as the duration.
        FrameGrid grid(c.times.front(), 30, c.end);
        for (std::size_t i = 1; i < c.times.size(); ++i)
            grid.place(c.times[i]);
        grid.place(c.end);
        EXPECT_EQ(grid.collapsed(), c.collapsed);
    }
}

// These are the kinds of value meanSampleSeconds can return for a damaged table, including 0, 512
// and NaN. Believable spacings reach at least from 0.0005 to 120 s; 0.0001 and 512 are outside.
TEST(FrameGrid, SampleSpacingMustBeBelievable) {
    struct Case {
        double seconds;
        bool plausible;
    } cases[] = {
        {1 / 30.0, true},
        {120, true},
        {0.0005, true},
        {0, false},                     // every sample at one time
        {512, false},                   // a time scale of 1 for 1/30 s samples
        {2147483647.0 / 15360, false},  // the largest 32-bit sample duration
        {0.0001, false},
        {NAN, false},  // a time scale of 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FrameGrid::plausibleSpacing(c.seconds), c.plausible);
    }
}

TEST(FrameGrid, RefusesBrokenTiming) {
    // The helper gives the sentence of the refusal the action raises, and an empty string stands
    // for no refusal.
    auto refusal = [](const std::function<void()>& action) { return testing::sentenceOf(action); };
    // The duration of 200 s allows for thousands of slots, so it is the 125 s gap itself that is
    // refused; a gap of 120 s still passes.
    EXPECT_EQ(refusal([] { slots(25, 200, {0, 125}, 200); }), Refusals::videoTimestamps);
    EXPECT_EQ(refusal([] { slots(25, 200, {0, 120}, 120); }), "");
    // Neither NaN nor 1e300 fits an integer slot number, so such times have to be refused before
    // any conversion.
    EXPECT_EQ(refusal([] { slots(25, 1, {0, NAN}, 1); }), Refusals::videoTimestamps);
    EXPECT_EQ(refusal([] { slots(25, 1, {0, 1e300}, 1); }), Refusals::videoTimestamps);
    // Running to 3 s where 1 s was stated is accepted: 75 slots stay below 2 * 25 + 250 + 10 =
    // 310.
    EXPECT_EQ(refusal([] { slots(25, 1, {0, 1, 2, 3}, 3); }), "");
    // The cap: twice the expected 2 slots, 250 and 10.
    EXPECT_EQ(refusal([] { slots(25, 0.1, {0, 2, 4, 6, 8, 10}, 10.5); }), "");
    // The cap is 4 + 250 + 10 = 264 slots. An end at 10.5 s needs about 262 and passes; 10.6 s
    // needs 265 and is refused. The gaps of 2 s keep the limit on a single gap out of play.
    EXPECT_EQ(refusal([] {
                  slots(25, 0.1, {0, 2, 4, 6, 8, 10}, 10.6);
              }),
              Refusals::videoTimestamps);
    // The constructor itself refuses an infinite first time or duration, before any picture is
    // placed.
    EXPECT_EQ(refusal([] { FrameGrid(INFINITY, 25, 1); }), Refusals::videoTimestamps);
    EXPECT_EQ(refusal([] { FrameGrid(0, 25, INFINITY); }), Refusals::videoTimestamps);
}

}  // namespace
}  // namespace veltrin
