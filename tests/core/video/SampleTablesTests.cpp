#include "VeltrinCore/video/SampleTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "BoxBuilder.h"

namespace veltrin {
namespace {

using testing::bigEndian;
using testing::box;
using testing::Bytes;
using testing::concat;
using testing::fullBox;

class MemoryBytes final : public ByteSource {
  public:
    explicit MemoryBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<unsigned char> into) const override {
        if (offset >= bytes_.size())
            return 0;
        const auto count = std::min<std::uint64_t>(into.size(), bytes_.size() - offset);
        std::memcpy(into.data(), bytes_.data() + offset, count);
        return count;
    }

  private:
    Bytes bytes_;
};

bool fits(const Bytes& movie) {
    return SampleTables::fitTheFile(MemoryBytes(movie));
}

Bytes u32(std::uint64_t value) {
    return bigEndian(value, 4);
}

// A table whose count says `count` and which holds `entries` entries of `entryBytes` zeros.
Bytes table(const std::string& type, std::uint64_t count, std::uint64_t entries,
            std::size_t entryBytes) {
    return fullBox(type, 0, concat({u32(count), Bytes(entries * entryBytes, 0)}));
}

Bytes oneSize(std::uint64_t size, std::uint64_t samples) {
    return fullBox("stsz", 0, concat({u32(size), u32(samples)}));
}

Bytes times(std::uint64_t samples, std::uint64_t ticks) {
    return fullBox("stts", 0, concat({u32(1), u32(samples), u32(ticks)}));
}

// A movie of one track of `handler` ("vide", "soun") with `tables` in its sample table, and
// 1,000 bytes of media data.
Bytes movie(const Bytes& tables, const std::string& handler = "vide") {
    const auto hdlr = fullBox("hdlr", 0, concat({u32(0), testing::fourCC(handler), Bytes(12, 0)}));
    const auto stbl = box("stbl", tables);
    const auto trak = box("trak", box("mdia", concat({hdlr, box("minf", stbl)})));
    return concat(
        {box("ftyp", testing::fourCC("isom")), box("moov", trak), box("mdat", Bytes(1000, 0))});
}

// A size of its own for each of `samples`, the table holding `entries` of them.
Bytes sizes(std::uint64_t samples, std::uint64_t entries) {
    return fullBox("stsz", 0, concat({u32(0), u32(samples), Bytes(entries * 4, 0)}));
}

// Sample tables as a small recording writes them: three samples in one chunk.
Bytes wholeTables() {
    return concat({times(3, 512), table("ctts", 3, 3, 8), table("stsc", 1, 1, 12), sizes(3, 3),
                   table("stco", 1, 1, 4)});
}

// A fragment of one run with `flags` and `samples`, followed by its media data.
Bytes fragment(std::uint64_t flags, std::uint64_t samples, std::uint64_t fieldBytes) {
    const auto trun = box(
        "trun", concat({bigEndian(0, 1), bigEndian(flags, 3), u32(samples), Bytes(fieldBytes, 0)}));
    return concat({box("moof", box("traf", trun)), box("mdat", Bytes(1000, 0))});
}

TEST(SampleTables, TablesThatClaimNoMoreThanTheirBoxesAndTheFileFit) {
    // Files whose one-size table can claim exactly their own length in samples of one byte, or
    // in frames of compressed sound 64 to a byte.
    const auto size = movie(oneSize(1, 0)).size();
    const auto sound = movie(concat({times(0, 1), oneSize(1, 0)}), "soun").size();
    struct Case {
        const char* name;
        Bytes bytes;
        bool fits;
    } cases[] = {
        {"a whole table of each kind", movie(wholeTables()), true},
        {"not a movie", Bytes(4096, 'x'), true},
        {"no bytes", {}, true},
        {"one size for as many samples as the file has bytes", movie(oneSize(1, size)), true},
        {"one size for one sample more", movie(oneSize(1, size + 1)), false},
        {"85,000,000 samples of one size", movie(oneSize(1, 85'000'000)), false},
        {"a size each for 85,000,000 samples in a table of three", movie(sizes(85'000'000, 3)),
         false},
        {"times listing one entry more than they hold", movie(table("stts", 2, 1, 8)), false},
        {"composition offsets listing one more", movie(table("ctts", 4, 3, 8)), false},
        {"chunks of samples listing one more", movie(table("stsc", 2, 1, 12)), false},
        {"chunk offsets listing one more", movie(table("stco", 2, 1, 4)), false},
        {"64-bit chunk offsets listing one more", movie(table("co64", 2, 1, 8)), false},
        {"64-bit chunk offsets whole", movie(table("co64", 2, 2, 8)), true},
        {"a table too short for its count", movie(box("stts", Bytes(2, 0))), false},
        {"compact sizes of 4 bits, whole",
         movie(fullBox("stz2", 0, concat({Bytes(3, 0), {4}, u32(3), Bytes(2, 0)}))), true},
        {"compact sizes of 4 bits, one more",
         movie(fullBox("stz2", 0, concat({Bytes(3, 0), {4}, u32(5), Bytes(2, 0)}))), false},
        {"compact sizes of 3 bits",
         movie(fullBox("stz2", 0, concat({Bytes(3, 0), {3}, u32(1), Bytes(1, 0)}))), false},
        {"frames of compressed sound, 64 to a byte",
         movie(concat({times(64 * sound, 1), oneSize(1, 64 * sound)}), "soun"), true},
        {"frames of compressed sound, one more",
         movie(concat({times(64 * sound + 1, 1), oneSize(1, 64 * sound + 1)}), "soun"), false},
        {"samples of a picture are no frames of sound",
         movie(concat({times(64 * sound, 1), oneSize(1, 64 * sound)})), false},
        {"samples of sound two ticks long are no frames",
         movie(concat({times(64 * sound, 2), oneSize(1, 64 * sound)}), "soun"), false},
        {"a small recording's tables claiming 85,000,000 samples",
         movie(concat({times(85'000'000, 512), oneSize(11, 85'000'000),
                       fullBox("stsc", 0, concat({u32(1), u32(1), u32(85'000'000), u32(1)}))})),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fits(c.bytes), c.fits);
    }
}

// Fragments hold their samples in runs; a run without a size per sample claims at least a byte
// for each.
TEST(SampleTables, RunsOfFragments) {
    const auto empty = movie(concat({table("stts", 0, 0, 8), sizes(0, 0)}));
    // Runs that each claim two thirds of the file's bytes.
    const auto twoThirds =
        concat({empty, fragment(0x000001, 0, 4), fragment(0x000001, 0, 4)}).size() * 2 / 3;
    struct Case {
        const char* name;
        Bytes fragments;
        bool fits;
    } cases[] = {
        {"a run with a size and an offset per sample", fragment(0x000A05, 5, 8 + 5 * 8), true},
        {"the same run listing one sample more", fragment(0x000A05, 6, 8 + 5 * 8), false},
        {"a run of default sizes for 85,000,000 samples", fragment(0x000005, 85'000'000, 8), false},
        {"a run of default sizes for 100 samples", fragment(0x000005, 100, 8), true},
        {"two runs, each within the file but not together",
         concat({fragment(0x000001, twoThirds, 4), fragment(0x000001, twoThirds, 4)}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fits(concat({empty, c.fragments})), c.fits);
    }
}

// Box sizes of 64 bits and of 0 (to the end of the file) are walked like any other.
TEST(SampleTables, LargeAndOpenEndedBoxes) {
    auto tables = oneSize(1, 85'000'000);
    auto hdlr = fullBox("hdlr", 0, concat({u32(0), testing::fourCC("vide"), Bytes(12, 0)}));
    auto trak = box("trak", box("mdia", concat({hdlr, box("minf", box("stbl", tables))})));
    auto large = concat({u32(1), testing::fourCC("moov"), bigEndian(16 + trak.size(), 8), trak});
    EXPECT_FALSE(fits(large));
    auto open = concat({u32(0), testing::fourCC("moov"), trak});
    EXPECT_FALSE(fits(open));
}

// Reading more headers than any movie has would keep a demuxer, and this check, busy for
// minutes on a large file of tiny boxes.
TEST(SampleTables, MoreBoxesThanAnyMovieHas) {
    class EmptyBoxes final : public ByteSource {
      public:
        std::uint64_t size() const override { return (std::uint64_t{1} << 25) * 8 + 8; }
        std::size_t readAt(std::uint64_t offset, std::span<unsigned char> into) const override {
            const auto count = std::min<std::uint64_t>(into.size(), size() - offset);
            static const unsigned char free[8] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
            for (std::uint64_t i = 0; i < count; ++i)
                into[i] = free[(offset + i) % 8];
            return count;
        }
    };
    EXPECT_FALSE(SampleTables::fitTheFile(EmptyBoxes()));
}

}  // namespace
}  // namespace veltrin
