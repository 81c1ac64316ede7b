/*
 * Drives the quality search with fake probes that record which settings they are asked for, so
 * each expected list fixes both the bisection order and the final choice. A probe hands back a
 * size and a distance, or nothing to end the search, and the search picks among the visits it
 * collected. Later tests cut large images into judge crops and take digests of program bytes, from
 * a small Mach-O builder with adjustable fields and an ELF program read from disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "TestSupport.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"

namespace veltrin {
namespace {

namespace mqs = ModernQualitySearch;

// A judge whose distance falls within the threshold from `passFrom` upward; sizes grow with
// quality. Records every probe.
struct FakeProbe {
    // The distances 1.0 and 3.0 lie either side of the table test's thresholds 1.5 and 2.0, so
    // this field alone decides the verdict; 999 fails every quality.
    int passFrom;
    std::vector<int> calls;

    std::optional<mqs::Visit> operator()(int quality) {
        calls.push_back(quality);
        return mqs::Visit{quality, quality * 100, quality >= passFrom ? 1.0 : 3.0};
    }
};

std::vector<int> qualities(const std::vector<mqs::Visit>& visits) {
    std::vector<int> result;
    for (const auto& visit : visits)
        result.push_back(visit.quality);
    return result;
}

// First case by hand: 88 passes, so 60–87 is halved at 73, which fails; then 80 fails, 84 and 82
// pass, and 81 fails last. Midpoints round down. When the start does not succeed, the settings
// above it are tried first and those below only if none of them succeeds: in the last case 85
// passes on distance but exceeds the limit of 75, so 86–90 is walked before 60–84 is halved at 72.
TEST(ModernQualitySearch, VisitsTheSettingsInBisectionOrder) {
    struct Case {
        const char* name;
        QualityRange range;
        int start;
        double threshold;
        int passFrom;
        // A quality above this does not end the upward walk even when its distance passes; 999
        // lifts the limit.
        int qualifiesUpTo;
        std::vector<int> visits;
        std::optional<int> chosen;
    } cases[] = {
        {"start passes", {60, 97}, 88, 2.0, 82, 999, {88, 73, 80, 84, 82, 81}, 82},
        {"start fails", {60, 97}, 88, 2.0, 92, 999, {88, 93, 90, 91, 92}, 92},
        {"nothing passes", {80, 97}, 94, 1.5, 999, 999, {94, 96, 97, 86, 90, 92, 93}, {}},
        {"crosses below the start",
         {60, 90},
         85,
         1.5,
         70,
         75,
         {85, 88, 89, 90, 72, 65, 68, 70, 69},
         70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbe probe{c.passFrom, {}};
        auto outcome = mqs::run(
            c.range, c.start, c.threshold, [&](int q) { return q <= c.qualifiesUpTo; },
            [&](int q) { return probe(q); });
        EXPECT_EQ(qualities(outcome.visited), c.visits);
        EXPECT_EQ(probe.calls, c.visits);
        EXPECT_EQ(outcome.chosen ? std::optional(outcome.chosen->quality) : std::nullopt, c.chosen);
        EXPECT_FALSE(outcome.stopped);
    }
}

// Given a codec, run takes range, start and threshold from its settings: webp with nothing passing
// walks the same seven qualities as the 80–97 case starting at 94.
TEST(ModernQualitySearch, CodecSettingsDriveTheSearch) {
    FakeProbe probe{999, {}};
    auto outcome = mqs::run(
        mqs::Codec::webp, [](int) { return true; }, [&](int q) { return probe(q); });
    EXPECT_EQ(probe.calls, (std::vector<int>{94, 96, 97, 86, 90, 92, 93}));
    EXPECT_FALSE(outcome.chosen);

    EXPECT_EQ(mqs::balancedRange(mqs::Codec::avif), (QualityRange{60, 90}));
    EXPECT_EQ(mqs::firstProbe(mqs::Codec::jpeg), 88);
    EXPECT_EQ(mqs::unjudgedQuality(mqs::Codec::avif), 70);
    EXPECT_EQ(mqs::threshold(mqs::Codec::jpeg), 2.0);
    EXPECT_EQ(mqs::codecFromRawValue("avif"), mqs::Codec::avif);
    EXPECT_EQ(mqs::codecFromRawValue("AVIF"), std::nullopt);
    EXPECT_EQ(mqs::rawValue(mqs::Codec::webp), "webp");
}

// 88 passes, then the probe at 73 declines by returning nothing. That ends the search at once and
// leaves 73 out of visited, but the earlier passing visit is still chosen.
TEST(ModernQualitySearch, ADeclinedProbeStopsAndStillChooses) {
    std::vector<int> calls;
    auto outcome = mqs::run(
        {60, 97}, 88, 2.0, [](int) { return true; },
        [&](int q) -> std::optional<mqs::Visit> {
            calls.push_back(q);
            if (calls.size() > 1)
                return std::nullopt;
            return mqs::Visit{q, 500, 1.0};
        });
    EXPECT_EQ(calls, (std::vector<int>{88, 73}));
    EXPECT_EQ(outcome.visited, (std::vector<mqs::Visit>{{88, 500, 1.0}}));
    EXPECT_EQ(outcome.chosen, (mqs::Visit{88, 500, 1.0}));
    EXPECT_TRUE(outcome.stopped);
}

// Starts 59 and 98 sit one step outside 60–97; the other rows hold a negative, an infinite and a
// not-a-number threshold. Each yields an empty outcome marked stopped.
TEST(ModernQualitySearch, InvalidArgumentsProbeNothing) {
    struct Case {
        int start;
        double threshold;
    } cases[] = {
        {59, 2.0}, {98, 2.0}, {88, -1}, {88, std::numeric_limits<double>::infinity()}, {88, NAN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.threshold));
        int calls = 0;
        auto outcome = mqs::run(
            {60, 97}, c.start, c.threshold, [](int) { return true; },
            [&](int) -> std::optional<mqs::Visit> {
                ++calls;
                return std::nullopt;
            });
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(outcome, (mqs::Outcome{std::nullopt, {}, true}));
    }
    // Zero is accepted, unlike a negative threshold, so probing takes place although a distance of
    // 1.0 cannot pass it.
    FakeProbe zeroThreshold{0, {}};
    mqs::run(
        {60, 97}, 88, 0, [](int) { return true; }, [&](int q) { return zeroThreshold(q); });
    EXPECT_FALSE(zeroThreshold.calls.empty());
}

TEST(ModernQualitySearch, ChoosesTheLightestPassingVisitNotTheLowest) {
    // 88 passes but encodes smaller than every lower passing quality; 82 and 81 tie on size.
    auto outcome = mqs::run(
        {60, 97}, 88, 2.0, [](int) { return true; },
        [](int q) -> std::optional<mqs::Visit> {
            // No distance means unjudged, which counts as failing: the walk is 88, 73, 80, 84, 82,
            // 81, and 88 wins with 100 bytes against 500.
            std::optional<double> distance = q >= 81 ? std::optional(1.0) : std::nullopt;
            std::int64_t bytes = q == 88 ? 100 : 500;
            return mqs::Visit{q, bytes, distance};
        });
    EXPECT_EQ(outcome.chosen->quality, 88);

    // 82 passes, then 80, the midpoint of 80–81. Both weigh 500 bytes, and the lower quality takes
    // the tie.
    auto tie = mqs::run(
        {80, 84}, 82, 2.0, [](int) { return true; },
        [](int q) -> std::optional<mqs::Visit> {
            return mqs::Visit{q, 500, 1.0};
        });
    EXPECT_EQ(tie.chosen->quality, 80);

    auto unjudged = mqs::run(
        {60, 97}, 88, 2.0, [](int) { return true; },
        [](int q) -> std::optional<mqs::Visit> {
            return mqs::Visit{q, 1, std::nullopt};
        });
    EXPECT_FALSE(unjudged.chosen);
}

// 88 passes before the next probe throws. Unlike a declined probe, an exception leaves run without
// a result, so that passing visit is lost to the caller.
TEST(ModernQualitySearch, AFailingProbePropagates) {
    EXPECT_THROW(mqs::run(
                     {60, 97}, 88, 2.0, [](int) { return true; },
                     [](int q) -> std::optional<mqs::Visit> {
                         if (q != 88)
                             throw std::runtime_error("encoder failed");
                         return mqs::Visit{q, 1, 1.0};
                     }),
                 std::runtime_error);
    EXPECT_EQ(mqs::tooSmallToCheck(),
              "Original kept · an image under 8 pixels on a side is too small to check");
}

struct Window {
    std::int64_t x, y, width, height;
    bool operator==(const Window&) const = default;
};

// A side of 1792 stays whole while 1793 is split. Each tile reaches 64 pixels past an inner cut,
// so neighbours share 128: 1793 is cut at 897, giving 0–961 and 833–1793. For 4000 × 3000 the cuts
// are at 1334 and 2668 across and 1500 down, giving six crops listed row by row.
TEST(ModernQualitySearch, CutsJudgeCropsIntoOverlappingTiles) {
    EXPECT_EQ(mqs::judgeCrops<Window>(1792, 1792), (std::vector<Window>{{0, 0, 1792, 1792}}));
    EXPECT_EQ(mqs::judgeCrops<Window>(1793, 100),
              (std::vector<Window>{{0, 0, 961, 100}, {833, 0, 960, 100}}));
    auto crops = mqs::judgeCrops<Window>(4000, 3000);
    ASSERT_EQ(crops.size(), 6u);
    EXPECT_EQ(crops[0], (Window{0, 0, 1398, 1564}));
    EXPECT_EQ(crops[1], (Window{1270, 0, 2732 - 1270, 1564}));
    EXPECT_EQ(crops[2], (Window{2604, 0, 4000 - 2604, 1564}));
    EXPECT_EQ(crops[5], (Window{2604, 1436, 4000 - 2604, 3000 - 1436}));
}

// A tiny thin 64-bit Mach-O: header, one segment command, one code-signature command, code
// bytes, then the signature blob at `dataoff`.
struct MachO {
    // The name decides whether codeDigest disregards the segment's two sizes; it does for this
    // one.
    std::string segment = "__LINKEDIT";
    std::uint64_t vmsize = 0x4000;
    std::uint64_t filesize = 0x200;
    std::uint32_t datasize = 16;
    std::string code = "the program's code";
    std::string blob = "signature blob A";
    bool signature = true;

    // Appends the fields in file order, little-endian. With the defaults the header takes 32
    // bytes, the commands 88 and the code 18, so dataoff is 138, exactly where the 16-byte blob is
    // appended, and the file is 154 bytes long.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out;
        auto put32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        auto put64 = [&](std::uint64_t v) {
            put32(static_cast<std::uint32_t>(v));
            put32(static_cast<std::uint32_t>(v >> 32));
        };
        // The segment command is 8 bytes of type and size, 16 of name, four 64-bit and four 32-bit
        // fields: 72 in all.
        std::uint32_t commandBytes = 72 + (signature ? 16 : 0);
        put32(0xFEEDFACF);
        put32(0x0100000C);  // cputype
        put32(0);           // cpusubtype
        put32(2);           // filetype: executable
        put32(signature ? 2 : 1);
        put32(commandBytes);
        put32(0);  // flags
        put32(0);  // reserved
        put32(0x19);
        put32(72);
        std::string name = segment;
        // The name field is exactly 16 bytes; any other length would shift the fields after it.
        name.resize(16, '\0');
        out.insert(out.end(), name.begin(), name.end());
        put64(0x100000000);  // vmaddr
        put64(vmsize);
        put64(0);  // fileoff
        put64(filesize);
        put32(1);  // maxprot
        put32(1);  // initprot
        put32(0);  // nsects
        put32(0);  // flags
        std::uint32_t dataoff = 32 + commandBytes + static_cast<std::uint32_t>(code.size());
        if (signature) {
            put32(0x1D);
            put32(16);
            put32(dataoff);
            put32(datasize);
        }
        out.insert(out.end(), code.begin(), code.end());
        out.insert(out.end(), blob.begin(), blob.end());
        return out;
    }
};

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Signing again may change the blob, its declared size and both sizes of the __LINKEDIT segment. A
// digest covering any of these would differ between two signings of one program.
TEST(CodeDigest, IgnoresWhatSigningRewritesInAMachOProgram) {
    MachO signedOnce;
    MachO resigned;
    resigned.blob = "another, longer signature blob B";
    resigned.datasize = 32;
    resigned.vmsize = 0x8000;
    resigned.filesize = 0x400;
    auto digest = mqs::codeDigest(signedOnce.bytes());
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size(), 64u);
    EXPECT_EQ(mqs::codeDigest(resigned.bytes()), digest);

    // The same program with the rewritten fields already zero and no blob digests alike.
    MachO bare;
    bare.vmsize = bare.filesize = bare.datasize = 0;
    bare.blob.clear();
    EXPECT_EQ(mqs::codeDigest(bare.bytes()), digest);

    MachO changedCode;
    changedCode.code[0] = 'T';
    EXPECT_NE(mqs::codeDigest(changedCode.bytes()), digest);
    // Under the name __TEXT the same change of vmsize does count, so the sizes are not disregarded
    // for every segment.
    MachO otherSegment;
    otherSegment.segment = "__TEXT";
    MachO otherSegmentResized = otherSegment;
    otherSegmentResized.vmsize = 0x8000;
    EXPECT_NE(mqs::codeDigest(otherSegment.bytes()), mqs::codeDigest(otherSegmentResized.bytes()));
}

TEST(CodeDigest, MalformedOrUnsupportedMachOHasNoDigest) {
    MachO unsigned_;
    unsigned_.signature = false;

    auto pastEnd = MachO().bytes();
    pastEnd.resize(pastEnd.size() - MachO().blob.size() - 1);  // dataoff now lies past the end

    auto fat = MachO().bytes();
    fat[0] = 0xCA, fat[1] = 0xFE, fat[2] = 0xBA, fat[3] = 0xBE;

    auto tinyCommand = MachO().bytes();
    // Offset 32 is the first load command, right after the header; its size field follows 4 bytes
    // in.
    tinyCommand[32 + 4] = 4;  // cmdsize below 8

    auto runsPastEnd = MachO().bytes();
    // Filling the two low bytes makes the size 65,535 in a file of 154 bytes.
    runsPastEnd[32 + 4] = 0xFF, runsPastEnd[32 + 5] = 0xFF;

    auto tooManyCommands = MachO().bytes();
    // Offset 16 holds the command count. 200 commands of at least 8 bytes would need 1,600 bytes.
    tooManyCommands[16] = 200;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"no code signature", unsigned_.bytes()},
        {"signature past the end", pastEnd},
        {"universal binary", fat},
        {"command smaller than its header", tinyCommand},
        {"command past the end", runsPastEnd},
        {"command headers past the end", tooManyCommands},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mqs::codeDigest(c.bytes), std::nullopt);
    }
}

// Lengths 0 to 137 cut into header, commands or code and give nothing. From 138, where the blob
// starts, up to the full 154 the digest is the same.
TEST(CodeDigest, EveryTruncationBeforeTheSignatureHasNoDigest) {
    auto whole = MachO().bytes();
    auto digest = mqs::codeDigest(whole);
    std::size_t signatureOffset = whole.size() - MachO().blob.size();
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + length);
        EXPECT_EQ(mqs::codeDigest(prefix), length < signatureOffset ? std::nullopt : digest);
    }
}

TEST(CodeDigest, DigestsAWholeELFProgram) {
    // The literal is split because the hex escape would otherwise take in the E as another digit.
    // Five bytes plus 27 zeros make 32, which is enough for a digest; 31 bytes get none below.
    auto header = bytesOf(std::string("\x7f"
                                      "ELF\x02",
                                      5) +
                          std::string(27, '\0'));
    EXPECT_EQ(mqs::codeDigest(header),
              "d898825bfd8a7a71ba95d3b5cd6a90c0d3893b2f8e226f3462c8e4c7e128883a");

    // Needs /bin/true to be a 64-bit ELF program on the machine running the tests.
    testing::TemporaryFolder folder;
    std::filesystem::copy_file("/bin/true", folder / "true");
    auto original = bytesOf(testing::readFile("/bin/true"));
    auto copy = bytesOf(testing::readFile(folder / "true"));
    auto digest = mqs::codeDigest(original);
    ASSERT_TRUE(digest);
    EXPECT_EQ(mqs::codeDigest(copy), digest);
    copy[copy.size() / 2] ^= 1;
    EXPECT_NE(mqs::codeDigest(copy), digest);

    auto elf32 = original;
    // Byte 4 is the ELF class: 2, as in the header above, means 64-bit and 1 means 32-bit.
    elf32[4] = 1;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } none[] = {
        {"31 bytes", {original.begin(), original.begin() + 31}},
        {"32-bit ELF", elf32},
        {"PNG image", bytesOf("\x89PNG\r\n\x1a\n" + std::string(40, 'x'))},
        {"shell script", bytesOf("#!/bin/sh\nexec butteraugli_main \"$@\"\n")},
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mqs::codeDigest(c.bytes), std::nullopt);
    }
}

// Takes the optional that codeDigest returns, so a program without a digest must fail the
// comparison rather than be dereferenced.
TEST(CodeDigest, AnEmptyPinMatchesNothing) {
    std::string digest(64, 'a');
    EXPECT_TRUE(mqs::matchesPin(digest, digest));
    EXPECT_FALSE(mqs::matchesPin(digest, std::string(64, 'b')));
    EXPECT_FALSE(mqs::matchesPin(std::nullopt, digest));
    EXPECT_FALSE(mqs::matchesPin(std::string(), ""));
    EXPECT_FALSE(mqs::matchesPin(std::nullopt, ""));
}

}  // namespace
}  // namespace veltrin
