#include "VeltrinCore/video/tables/SampleTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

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

// `head` followed by zeros up to `size` bytes, as a file whose media data is a hole.
class HollowBytes final : public ByteSource {
  public:
    HollowBytes(Bytes head, std::uint64_t size) : head_(std::move(head)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::span<unsigned char> into) const override {
        const auto count = std::min<std::uint64_t>(into.size(), size_ - std::min(offset, size_));
        for (std::uint64_t i = 0; i < count; ++i)
            into[i] = offset + i < head_.size() ? head_[offset + i] : 0;
        return count;
    }

  private:
    Bytes head_;
    std::uint64_t size_;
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

Bytes handler(const std::string& type) {
    return fullBox("hdlr", 0, concat({u32(0), testing::fourCC(type), Bytes(12, 0)}));
}

// A track whose media holds `handlers` and the media information `information`, and whose box
// holds `besides` after its media.
Bytes track(const Bytes& handlers, const Bytes& information, const Bytes& besides = {}) {
    return box("trak",
               concat({box("mdia", concat({handlers, box("minf", information)})), besides}));
}

const Bytes fileType = box("ftyp", testing::fourCC("isom"));
const Bytes mediaData = box("mdat", Bytes(1000, 0));

// A movie box holding `boxes`, and 1,000 bytes of media data.
Bytes movieOf(const Bytes& boxes) {
    return concat({fileType, box("moov", boxes), mediaData});
}

// A movie of one track of `handlerType` ("vide", "soun") with `tables` in its sample table.
Bytes movie(const Bytes& tables, const std::string& handlerType = "vide") {
    return movieOf(track(handler(handlerType), box("stbl", tables)));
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

struct Run {
    std::uint64_t firstChunk;
    std::uint64_t frames;  // in each of its chunks
};

// Sound of `samples` single frames of one tick each, in `chunks` chunks that `runs` fill.
Bytes frames(std::uint64_t samples, std::vector<Run> runs, std::uint64_t chunks) {
    Bytes entries = u32(runs.size());
    for (const auto& run : runs)
        entries = concat({entries, u32(run.firstChunk), u32(run.frames), u32(1)});
    return concat({times(samples, 1), oneSize(1, samples), fullBox("stsc", 0, entries),
                   table("stco", chunks, chunks, 4)});
}

// A picture track of `samples` of `bytes` each, with an edit list of `edits` entries that has
// room for `room` of version-0 entries.
Bytes editedTrack(std::uint64_t samples, std::uint64_t bytes, std::uint64_t edits,
                  std::uint64_t room) {
    return track(handler("vide"), box("stbl", oneSize(bytes, samples)),
                 box("edts", table("elst", edits, room, 12)));
}

// `count` edits of version 0 without media, which FFmpeg passes over when they open the list.
Bytes emptyEdits(std::size_t count) {
    Bytes edits;
    for (std::size_t i = 0; i < count; ++i)
        edits = concat({edits, u32(1), u32(0xFFFFFFFF), u32(0x10000)});
    return edits;
}

// A sample description table holding `entries`.
Bytes descriptions(std::initializer_list<Bytes> entries) {
    return fullBox("stsd", 0, concat({u32(entries.size()), concat(entries)}));
}

// A sample description whose fields, some 80 bytes, are followed by `more`.
Bytes description(const Bytes& more) {
    return box("avc1", concat({Bytes(80, 0), more}));
}

// A fragment of one run with `flags` and `samples`, followed by its media data.
Bytes fragment(std::uint64_t flags, std::uint64_t samples, std::uint64_t fieldBytes) {
    const auto trun = box(
        "trun", concat({bigEndian(0, 1), bigEndian(flags, 3), u32(samples), Bytes(fieldBytes, 0)}));
    return concat({box("moof", box("traf", trun)), box("mdat", Bytes(1000, 0))});
}

TEST(SampleTables, TablesThatClaimNoMoreThanTheirBoxesAndTheFileFit) {
    // A file whose one-size table can claim exactly its own length in samples of one byte.
    const auto size = movie(oneSize(1, 0)).size();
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
        {"ten edits of two samples of 100 bytes", movieOf(editedTrack(2, 100, 10, 10)), true},
        // Without time scales the edits cannot be followed; the opening's memory ceiling holds.
        {"ten edits of 200 samples of one byte", movieOf(editedTrack(200, 1, 10, 10)), true},
        {"ten empty edits and one of 200 samples of one byte",
         movieOf(track(
             handler("vide"), box("stbl", oneSize(1, 200)),
             box("edts", fullBox("elst", 0, concat({u32(11), emptyEdits(10), Bytes(12, 0)}))))),
         true},
        {"an edit list listing one entry more than it holds", movieOf(editedTrack(2, 100, 2, 1)),
         false},
        {"composition offsets for 85,000,000 samples",
         movie(fullBox("ctts", 0, concat({u32(1), u32(85'000'000), u32(0)}))), false},
        {"a group of 85,000,000 samples",
         movie(fullBox("sbgp", 0,
                       concat({testing::fourCC("sync"), u32(1), u32(85'000'000), u32(1)}))),
         false},
        {"groups of a picture's three samples",
         movie(concat({wholeTables(), fullBox("sbgp", 1,
                                              concat({testing::fourCC("sync"), u32(0), u32(1),
                                                      u32(3), u32(1)}))})),
         true},
        {"1,500,000,000 descriptions of sync groups in a box of none",
         movie(fullBox("sgpd", 0, concat({testing::fourCC("sync"), u32(1'500'000'000)}))), false},
        {"two descriptions of sync groups, whole",
         movie(fullBox("sgpd", 0, concat({testing::fourCC("sync"), u32(2), {0x15, 0x13}}))), true},
        {"200,000,000 metadata keys in a box of none",
         movieOf(box("meta", concat({handler("mdta"), fullBox("keys", 0, u32(200'000'000))}))),
         false},
        {"one metadata key, whole",
         movieOf(box("meta", concat({handler("mdta"),
                                     fullBox("keys", 0,
                                             concat({u32(1), u32(12), testing::fourCC("mdta"),
                                                     testing::fourCC("make")}))}))),
         true},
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

// In a sound track of single frames of one tick each, FFmpeg indexes the frames its chunks hold
// (compressed sound packs up to 64 in a byte), and in any other track the samples its size table
// counts. The track's kind is what its handlers say, wherever FFmpeg reads them in the track.
TEST(SampleTables, FramesOfSoundCountByTheirChunks) {
    const auto one = 64 * movie(frames(0, {{1, 0}}, 1), "soun").size();
    const auto two = 64 * movie(frames(0, {{1, 0}, {3, 0}}, 3), "soun").size();
    // Tables that fit as sound and not as pictures, in the file of one run.
    const auto fitting = frames(one, {{1, one}}, 1);
    struct Case {
        const char* name;
        Bytes bytes;
        bool fits;
    } cases[] = {
        {"frames of compressed sound, 64 to a byte", movie(fitting, "soun"), true},
        {"frames of compressed sound, one more", movie(frames(one + 1, {{1, one + 1}}, 1), "soun"),
         false},
        {"two chunks of one run and one of another, 64 frames to a byte",
         movie(frames(two, {{1, two / 4}, {3, two - two / 2}}, 3), "soun"), true},
        {"the same, one frame more",
         movie(frames(two, {{1, two / 4}, {3, two - two / 2 + 1}}, 3), "soun"), false},
        {"chunks of 2^31 frames behind a size table of one sample",
         movie(frames(1, {{1, 0x7FFFFC00}}, 40), "soun"), false},
        {"samples of a picture are no frames of sound", movie(fitting), false},
        {"samples of sound two ticks long are no frames",
         movie(concat({times(one, 2), oneSize(1, one)}), "soun"), false},
        {"a sound handler followed by a picture handler",
         movieOf(track(concat({handler("soun"), handler("vide")}), box("stbl", fitting))), false},
        {"a picture handler in the track's metadata",
         movieOf(track(handler("soun"), box("stbl", fitting),
                       box("udta", fullBox("meta", 0, handler("vide"))))),
         false},
        {"a picture handler after a sound description's fields",
         movie(concat({descriptions({description(handler("vide"))}), fitting}), "soun"), false},
        {"metadata of its own in a sound track",
         movieOf(track(handler("soun"),
                       box("stbl", concat({descriptions({description({})}), fitting})),
                       box("udta", fullBox("meta", 0, handler("mdir"))))),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fits(c.bytes), c.fits);
    }
}

// FFmpeg reads tables wherever they sit in a track, tracks at the top of a file, and a
// compressed movie, whose tables cannot be seen here.
TEST(SampleTables, TablesCountWhereverFFmpegReadsThem) {
    const auto claiming = oneSize(1, 85'000'000);
    const auto claimingTrack = track(handler("vide"), box("stbl", claiming));
    auto deep = box("udta", {});
    for (int level = 0; level < 20; ++level)
        deep = box("udta", deep);
    struct Case {
        const char* name;
        Bytes bytes;
        bool fits;
    } cases[] = {
        {"in a second sample table",
         movieOf(
             track(handler("vide"), concat({box("stbl", wholeTables()), box("stbl", claiming)}))),
         false},
        {"in the media information itself",
         movieOf(track(handler("vide"), concat({box("stbl", wholeTables()), claiming}))), false},
        {"in the track's metadata",
         movieOf(track(handler("vide"), box("stbl", wholeTables()),
                       box("udta", fullBox("meta", 0, concat({handler("mdir"), claiming}))))),
         false},
        {"after a sample description's fields",
         movie(concat({descriptions({description(claiming)}), wholeTables()})), false},
        {"in a track at the top of a file without a movie box",
         concat({fileType, claimingTrack, mediaData}), false},
        {"in a movie box named \"hoov\"",
         concat({fileType, box("hoov", concat({fullBox("mvhd", 0, Bytes(96, 0)), claimingTrack})),
                 mediaData}),
         false},
        {"in a free box that starts with a movie header",
         concat({fileType, mediaData,
                 box("free", concat({fullBox("mvhd", 0, Bytes(96, 0)), claimingTrack}))}),
         false},
        {"a compressed movie in a free box",
         concat({fileType, box("free", box("cmov", Bytes(16, 0))), mediaData}), false},
        {"a compressed movie",
         movieOf(box("cmov", concat({box("dcom", testing::fourCC("zlib")), box("cmvd", u32(0))}))),
         false},
        {"a movie box in a track holding a track",
         movieOf(track(handler("vide"), box("stbl", wholeTables()),
                       box("moov", track(handler("vide"), box("stbl", wholeTables()))))),
         false},
        {"boxes 22 levels deep", movieOf(deep), false},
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

// Box sizes of 64 bits and of 0 (to the end of the file) are walked like any other; FFmpeg
// takes a 64-bit size of 8 for 0.
TEST(SampleTables, LargeAndOpenEndedBoxes) {
    const auto trak = track(handler("vide"), box("stbl", oneSize(1, 85'000'000)));
    const auto movieType = testing::fourCC("moov");
    struct Case {
        const char* name;
        Bytes header;
    } cases[] = {
        {"a 64-bit size", concat({u32(1), movieType, bigEndian(16 + trak.size(), 8)})},
        {"a size of 0", concat({u32(0), movieType})},
        {"a 64-bit size of 8", concat({u32(1), movieType, bigEndian(8, 8)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fits(concat({c.header, trak})));
    }
}

// A header of `type` ("mvhd", "mdhd") stating the time scale `scale`.
Bytes timeScale(const std::string& type, std::uint64_t scale) {
    return fullBox(type, 0, concat({u32(0), u32(0), u32(scale), u32(0), Bytes(80, 0)}));
}

struct Edit {
    std::uint64_t milliseconds;
    std::uint64_t tick;  // of the track, where it starts in the media
};

// `edits` at normal speed, each of its length in the movie's ticks (1,000 a second); the list's
// count says `stated` when given.
Bytes editList(const std::vector<Edit>& edits, std::optional<std::uint64_t> stated = {}) {
    Bytes entries = u32(stated.value_or(edits.size()));
    for (const auto& edit : edits)
        for (const auto& field : {u32(edit.milliseconds), u32(edit.tick), u32(0x10000)})
            entries.insert(entries.end(), field.begin(), field.end());
    return box("edts", fullBox("elst", 0, entries));
}

// A key frame table marking the first of every `every` of `samples`.
Bytes keyFrames(std::uint64_t samples, std::uint64_t every) {
    Bytes numbers;
    for (std::uint64_t sample = 1; sample <= samples; sample += every) {
        const auto number = u32(sample);
        numbers.insert(numbers.end(), number.begin(), number.end());
    }
    return fullBox("stss", 0, concat({u32(numbers.size() / 4), numbers}));
}

// A movie with a time scale of 1,000 holding a picture track at 25 ticks a second whose
// sample table and edit list are as given, and `mediaBytes` of media data.
Bytes cutMovie(const Bytes& tables, const Bytes& edits, std::uint64_t mediaBytes) {
    const auto media = box(
        "mdia", concat({timeScale("mdhd", 25), handler("vide"), box("minf", box("stbl", tables))}));
    return concat(
        {fileType,
         box("moov", concat({timeScale("mvhd", 1000), box("trak", concat({edits, media}))})),
         box("mdat", Bytes(mediaBytes, 0))});
}

// FFmpeg follows each edit from the key frame before its start to the key frame after its end,
// not through every sample: a movie cut into many edits is indexed about once.
TEST(SampleTables, EditsIndexTheSamplesTheyCover) {
    // 80 seconds of one-byte pictures a tick long, a key frame every two seconds, in a file of
    // about 7,700 bytes: twenty edits would index 40,000 entries each taking all.
    constexpr std::uint64_t samples = 2000;
    const auto picture = descriptions({description({})});
    const auto tables = [&](const Bytes& keys, const Bytes& more = {}) {
        return concat({picture, times(samples, 1), keys, oneSize(1, samples), more});
    };
    // Twenty edits of two seconds, one every four seconds, each starting on a key frame.
    std::vector<Edit> twenty;
    for (std::uint64_t i = 0; i < 20; ++i)
        twenty.push_back({2000, 100 * i});
    const auto cuts = editList(twenty);
    const auto everyTwoSeconds = keyFrames(samples, 50);
    struct Case {
        const char* name;
        Bytes bytes;
        bool fits;
    } cases[] = {
        {"twenty edits of two seconds, a key frame every two",
         cutMovie(tables(everyTwoSeconds), cuts, 7000), true},
        {"the same without a key frame table, every picture a key frame",
         cutMovie(tables({}), cuts, 7000), true},
        {"the same with composition offsets of a frame",
         cutMovie(
             tables(everyTwoSeconds, fullBox("ctts", 0, concat({u32(1), u32(samples), u32(1)}))),
             cuts, 7000),
         true},
        {"the same with one key frame, each edit reaching the end",
         cutMovie(tables(keyFrames(samples, samples)), cuts, 7000), false},
        {"the same with composition offsets of twenty seconds",
         cutMovie(
             tables(everyTwoSeconds, fullBox("ctts", 0, concat({u32(1), u32(samples), u32(500)}))),
             cuts, 7000),
         false},
        // Edits that cannot be followed are left to the memory ceiling of the opening.
        {"the same, a first picture lasting no time",
         cutMovie(
             concat({picture,
                     fullBox("stts", 0, concat({u32(2), u32(1), u32(0), u32(samples - 1), u32(1)})),
                     everyTwoSeconds, oneSize(1, samples)}),
             cuts, 7000),
         true},
        {"the same with key frame numbers falling after the first",
         cutMovie(tables(fullBox("stss", 0, concat({u32(3), u32(1), u32(1000), u32(51)}))), cuts,
                  7000),
         false},
        {"the same with two time-to-sample tables",
         cutMovie(tables(everyTwoSeconds, times(samples, 1)), cuts, 7000), true},
        {"the same edits listed twenty times",
         cutMovie(tables(everyTwoSeconds), editList([&] {
                      std::vector<Edit> all;
                      for (int i = 0; i < 20; ++i)
                          all.insert(all.end(), twenty.begin(), twenty.end());
                      return all;
                  }()),
                  7000),
         false},
        {"a list whose count says one while its box holds 6,000 edits of the whole",
         cutMovie(tables(everyTwoSeconds), editList(std::vector<Edit>(6000, {80'000, 0}), 1), 7000),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fits(c.bytes), c.fits);
    }
}

// An index that outnumbers the file's bytes because the edits play its samples over and over
// is a movie that plays for too long, not tables that claim more than the file holds: of the
// same entries, those the edits only send a decoder to reach the pictures they play are.
TEST(SampleTables, EditsPlayingTheSamplesOverAndOverAreTooLong) {
    // 80 seconds of one-byte pictures a tick long, in a file of about 7,700 bytes.
    constexpr std::uint64_t samples = 2000;
    const auto tables = [&](std::uint64_t keysEvery) {
        return concat({descriptions({description({})}), times(samples, 1),
                       keyFrames(samples, keysEvery), oneSize(1, samples)});
    };
    std::vector<Edit> twenty;
    for (std::uint64_t i = 0; i < 20; ++i)
        twenty.push_back({2000, 100 * i});
    const struct {
        const char* name;
        Bytes bytes;
        SampleTables::Fit fit;
    } cases[] = {
        {"twenty edits of two seconds", cutMovie(tables(50), editList(twenty), 7000),
         SampleTables::Fit::fits},
        {"the whole played 20 times",
         cutMovie(tables(50), editList(std::vector<Edit>(20, {80'000, 0})), 7000),
         SampleTables::Fit::playsTooLong},
        {"the last two seconds played 20 times after one key frame",
         cutMovie(tables(samples), editList(std::vector<Edit>(20, {2000, 1950})), 7000),
         SampleTables::Fit::overclaims},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SampleTables::judged(MemoryBytes(c.bytes), 0), c.fit);
    }
}

// A track of `handlerType` whose media has the time scale `scale`, its sample table `tables`.
Bytes timedTrack(const std::string& handlerType, std::uint64_t scale, const Bytes& tables,
                 const Bytes& edits) {
    return box("trak",
               concat({edits, box("mdia", concat({timeScale("mdhd", scale), handler(handlerType),
                                                  box("minf", box("stbl", tables))}))}));
}

// Samples of `bytes` each in `chunks` chunks of `perChunk`, the description `format` with
// `fields`.
Bytes chunked(const std::string& format, std::uint64_t samples, std::uint64_t bytes,
              std::uint64_t perChunk, std::uint64_t chunks, const Bytes& fields = Bytes(28, 0)) {
    return concat({descriptions({box(format, fields)}), oneSize(bytes, samples),
                   fullBox("stsc", 0, concat({u32(1), u32(1), u32(perChunk), u32(1)})),
                   table("stco", chunks, chunks, 4)});
}

// Pictures of ten bytes at `fps` for `seconds`, a key frame and a chunk each second, with
// composition offsets when `reordered`, described as `width` x `height`; the time scale is `fps`.
Bytes pictures(std::uint64_t fps, std::uint64_t seconds, bool reordered = false,
               std::uint64_t width = 320, std::uint64_t height = 240) {
    const auto samples = fps * seconds;
    const auto offsets = fullBox("ctts", 0, concat({u32(1), u32(samples), u32(1)}));
    const auto fields = concat({Bytes(24, 0), bigEndian(width, 2), bigEndian(height, 2)});
    return concat({chunked("avc1", samples, 10, fps, seconds, fields), times(samples, 1),
                   keyFrames(samples, fps), reordered ? offsets : Bytes{}});
}

// Sound at 48 kHz for `seconds` in chunks of a second: PCM as single frames of two bytes, or
// AAC packets of 1,024 frames and ten bytes with the roll group FFmpeg's writer gives them.
Bytes pcm(std::uint64_t seconds) {
    return concat(
        {chunked("sowt", 48'000 * seconds, 2, 48'000, seconds), times(48'000 * seconds, 1)});
}
Bytes aac(std::uint64_t seconds) {
    const auto packets = 48'000 * seconds / 1024;
    return concat(
        {chunked("mp4a", packets, 10, 47, seconds), times(packets, 1024),
         fullBox("sbgp", 0, concat({testing::fourCC("roll"), u32(1), u32(packets), u32(1)}))});
}

// `count` edits of `milliseconds` each, the i-th from `start(i)` milliseconds of media in a
// track whose time scale is `scale`.
Bytes edits(std::size_t count, std::uint64_t milliseconds, std::uint64_t scale,
            const std::function<std::uint64_t(std::size_t)>& start) {
    std::vector<Edit> all;
    for (std::size_t i = 0; i < count; ++i)
        all.push_back({milliseconds, start(i) * scale / 1000});
    return editList(all);
}

// A movie of `tracks` (time scale 1,000) over `size` bytes, its media data a hole.
bool fitsOver(const Bytes& tracks, std::uint64_t size) {
    const auto head = concat({fileType, box("moov", concat({timeScale("mvhd", 1000), tracks}))});
    return SampleTables::fitTheFile(HollowBytes(head, size));
}

// Movies as editors, cameras and long recordings make them fit however their tracks are stored
// and cut: sound stored as single frames (PCM) indexed by pieces of its chunks, each edit
// counting what it covers; ten hours at 60 frames a second with two sound tracks, which no count
// of all tracks together or of composition offsets and roll groups as index entries may refuse.
TEST(SampleTables, MoviesOfEveryKindFitHoweverTheyAreCut) {
    // Ten minutes at 25 frames a second and of PCM, both cut by `cut(scale)`.
    const auto tenMinutes = [](const std::function<Bytes(std::uint64_t)>& cut) {
        return concat({timedTrack("vide", 25, pictures(25, 600), cut(25)),
                       timedTrack("soun", 48'000, pcm(600), cut(48'000))});
    };
    const auto pcmBytes = 2 * 48'000 * 600 + 150'000;
    const auto zeroTicked =
        concat({chunked("avc1", 4500, 1, 25, 180), keyFrames(4500, 25),
                fullBox("stts", 0, concat({u32(2), u32(4499), u32(1), u32(1), u32(0)}))});
    struct Case {
        const char* name;
        Bytes tracks;
        std::uint64_t size;
    } cases[] = {
        {"ten minutes of PCM cut into 50 edits", tenMinutes([](std::uint64_t scale) {
             return edits(50, 6000, scale, [](std::size_t i) { return 12'000 * i; });
         }),
         pcmBytes},
        {"ten minutes of PCM with one frame played 300 times", tenMinutes([](std::uint64_t scale) {
             return edits(300, 40, scale, [](std::size_t) { return 100'000; });
         }),
         pcmBytes},
        {"ten minutes of PCM in 1,000 cuts of 0.1 s", tenMinutes([](std::uint64_t scale) {
             return edits(1000, 100, scale, [](std::size_t i) { return 600 * i; });
         }),
         pcmBytes},
        {"an hour of PCM cut into 8 edits",
         concat({timedTrack("vide", 25, pictures(25, 3600),
                            edits(8, 300'000, 25, [](std::size_t i) { return 450'000 * i; })),
                 timedTrack("soun", 48'000, pcm(3600),
                            edits(8, 300'000, 48'000, [](std::size_t i) { return 450'000 * i; }))}),
         2 * 48'000 * 3600 + 900'000},
        {"ten hours at 60 frames a second in order of decoding, and two AAC tracks",
         concat({timedTrack("vide", 60, pictures(60, 36'000, true),
                            edits(1, 36'000'000, 60, [](std::size_t) { return 0; })),
                 timedTrack("soun", 48'000, aac(36'000),
                            edits(1, 36'000'000, 48'000, [](std::size_t) { return 44; })),
                 timedTrack("soun", 48'000, aac(36'000),
                            edits(1, 36'000'000, 48'000, [](std::size_t) { return 44; }))}),
         64'000'000},
        {"three minutes cut into 20 edits, the last picture lasting no time",
         timedTrack("vide", 25, zeroTicked,
                    edits(20, 4000, 25, [](std::size_t i) { return 9000 * i; })),
         10'000},
        {"an hour at 60 frames a second in order of decoding cut into 10,000 edits",
         timedTrack("vide", 60, pictures(60, 3600, true),
                    edits(10'000, 100, 60, [](std::size_t i) { return 360 * i; })),
         3'000'000},
        {"ten hours at 60 frames a second in order of decoding cut into 1,000 edits",
         timedTrack("vide", 60, pictures(60, 36'000, true),
                    edits(1000, 1000, 60, [](std::size_t i) { return 36'000 * i; })),
         30'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fitsOver(c.tracks, c.size));
    }
}

// With composition offsets, FFmpeg finds where each edit starts by counting its way through
// them from the track's first sample: 65,536 edits that each start at the last of two million
// one-byte pictures would hold it for minutes, however the lists are hidden. Without offsets it
// halves its way there, and a few hundred such edits count no more than a cut movie's.
TEST(SampleTables, EditsThatFFmpegWouldSeekForMinutesDoNotFit) {
    constexpr std::uint64_t samples = 2'000'000;
    const auto offsets = fullBox("ctts", 0, concat({u32(1), u32(samples), u32(0)}));
    const auto tables = [&](const Bytes& more) {
        return concat({descriptions({description({})}), times(samples, 1), oneSize(1, samples),
                       fullBox("stsc", 0, concat({u32(1), u32(1), u32(samples), u32(1)})),
                       table("stco", 1, 1, 4), more});
    };
    // `count` edits of a millisecond playing the last picture, as an edit box holds them.
    const auto atTheEnd = [](std::size_t count) {
        return edits(count, 1, 25, [](std::size_t) { return (samples - 1) * 40; });
    };
    const auto list = [&](std::size_t count) {
        const auto edts = atTheEnd(count);
        return Bytes(edts.begin() + 8, edts.end());
    };
    struct Case {
        const char* name;
        Bytes tables;
        Bytes edits;
        bool fits;
    } cases[] = {
        {"65,536 edits", tables(offsets), atTheEnd(65'536), false},
        {"65,536 edits in an edit box nested in another", tables(offsets),
         box("edts", atTheEnd(65'536)), false},
        {"two lists of 65,536 edits", tables(offsets),
         box("edts", concat({list(65'536), list(65'536)})), false},
        {"65,537 edits, more than are followed", tables(offsets), atTheEnd(65'537), false},
        {"500 edits", tables(offsets), atTheEnd(500), true},
        {"65,536 edits without composition offsets", tables({}), atTheEnd(65'536), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitsOver(timedTrack("vide", 25, c.tables, c.edits), 4'000'000), c.fits);
    }
}

// A group of 250 pictures of 640 x 480 at 25 a second, one key frame, whose sizes `sizes` gives
// (a table of them, or several), in chunks of a second.
Bytes group(const Bytes& sizes) {
    const auto fields = concat({Bytes(24, 0), bigEndian(640, 2), bigEndian(480, 2)});
    return concat({descriptions({box("avc1", fields)}), sizes,
                   fullBox("stsc", 0, concat({u32(1), u32(1), u32(25), u32(1)})),
                   table("stco", 10, 10, 4), times(250, 1), keyFrames(250, 250)});
}

// A size for each of 250 samples, `bits` to a size ("stsz" for 32, "stz2" for 4, 8 or 16),
// each `bytes`.
Bytes sizesOf(unsigned bits, std::uint64_t bytes) {
    Bytes listed;
    for (std::uint64_t i = 0; i < 250; ++i) {
        if (bits == 4 && i % 2 == 1)
            listed.back() = static_cast<unsigned char>(listed.back() | bytes);
        else
            listed = concat(
                {listed, bigEndian(bits == 4 ? bytes << 4 : bytes, bits == 4 ? 1 : bits / 8)});
    }
    if (bits == 32)
        return fullBox("stsz", 0, concat({u32(0), u32(250), listed}));
    return fullBox("stz2", 0, concat({bigEndian(bits, 4), u32(250), listed}));
}

// Two seconds from the start of a group of 250 pictures, then `count` edits of one picture,
// each playing its last: each sends the decoder the whole group.
Bytes lastOfTheGroup(std::size_t count) {
    std::vector<Edit> all{{2000, 0}};
    all.insert(all.end(), count, Edit{40, 249});
    return editList(all);
}

// FFmpeg's demuxer sends a decoder every packet from the key frame before each edit to past its
// end, and of several edit lists follows the last that holds an edit. What decoding them costs is
// counted while they are decoded (DecodingBudget); the tables alone refuse only edits that send
// more than any real movie's do, whatever their shape, sooner the larger the pictures and the
// more bytes they carry: 560 edits each playing the last of a group of 250 pictures of film
// grain, sizes the tables leave unsure. Cut movies, and edits that only the count while decoding
// can judge, fit.
TEST(SampleTables, OnlyEditsThatSendFarMoreThanAnyMovieDoNotFit) {
    // 20 seconds at 25 frames a second, a key frame each second, and AAC sound.
    const auto picture = pictures(25, 20, true);
    const auto sound = aac(20);
    // An edit list of `count` edits of a frame, the i-th from `40 * i` ms, as an edit box holds it.
    const auto frames = [](std::size_t count, std::uint64_t scale) {
        const auto edts = edits(count, 40, scale, [](std::size_t i) { return 40 * i; });
        return Bytes(edts.begin() + 8, edts.end());
    };
    const auto cutInto = [&](std::uint64_t scale) {
        return edits(20, 500, scale, [](std::size_t i) { return 1000 * i; });
    };
    const auto cutList = [&](std::uint64_t scale) {
        const auto edts = cutInto(scale);
        return Bytes(edts.begin() + 8, edts.end());
    };
    const auto emptyList = fullBox("elst", 0, u32(0));
    const auto frames4000 = box("edts", frames(4000, 25));
    const auto frames400 = box("edts", frames(400, 25));
    // 3,000 pictures in one group, each of 1,000 edits playing its last.
    const auto oneGroup =
        concat({chunked("avc1", 3000, 10, 25, 120), times(3000, 1), keyFrames(3000, 3000)});
    // Pictures of film grain carry some 50 KB each at 640 x 480, plain ones a few hundred bytes.
    const auto grain = group(oneSize(50'000, 250));
    const auto plain = group(oneSize(200, 250));
    struct Case {
        const char* name;
        Bytes tracks;
        bool fits;
        std::uint64_t size = 4'000'000;
    } cases[] = {
        {"two lists of 65,536 frames in each track",
         concat(
             {timedTrack("vide", 25, picture,
                         box("edts", concat({frames(65'536, 25), frames(65'536, 25)}))),
              timedTrack("soun", 48'000, sound,
                         box("edts", concat({frames(65'536, 48'000), frames(65'536, 48'000)})))}),
         true},
        {"65,536 frames of the sound, each read from a second before it",
         concat({timedTrack("vide", 25, picture, {}),
                 timedTrack("soun", 48'000, sound,
                            edits(65'536, 40, 48'000,
                                  [](std::size_t i) { return 5000 + 40 * (i % 300); }))}),
         false},
        {"4,000 frames of 320 x 240", timedTrack("vide", 25, picture, frames4000), true},
        {"400 frames of 320 x 240", timedTrack("vide", 25, picture, frames400), true},
        {"400 frames of 3840 x 2160",
         timedTrack("vide", 25, pictures(25, 20, true, 3840, 2160), frames400), true},
        {"4,000 frames of 3840 x 2160",
         timedTrack("vide", 25, pictures(25, 20, true, 3840, 2160), frames4000), true},
        {"40 tenths of a second of 3840 x 2160, one every half second",
         timedTrack("vide", 25, pictures(25, 20, true, 3840, 2160),
                    edits(40, 100, 25, [](std::size_t i) { return 500 * i; })),
         true},
        {"1,000 edits each playing the last picture of a group of 3,000",
         timedTrack("vide", 25, oneGroup, edits(1000, 40, 25, [](std::size_t) { return 119'960; })),
         true},
        {"a cut movie's list, then an empty one",
         timedTrack("vide", 25, picture, box("edts", concat({frames(65'536, 25), emptyList}))),
         true},
        {"70,000 frames, more than are followed",
         timedTrack("vide", 25, picture, box("edts", frames(70'000, 25))), false},
        {"a hostile list, then a cut movie's, which FFmpeg follows",
         timedTrack("vide", 25, picture, box("edts", concat({frames(65'536, 25), cutList(25)}))),
         true},
        {"100,000 empty edits before the movie, more than are followed",
         timedTrack("vide", 25, picture,
                    box("edts", fullBox("elst", 0,
                                        concat({u32(100'001), emptyEdits(100'000), u32(20'000),
                                                u32(0), u32(0x10000)})))),
         true},
        {"a cut movie's list, then the same",
         concat({timedTrack("vide", 25, picture, box("edts", concat({cutList(25), cutList(25)}))),
                 timedTrack("soun", 48'000, sound, cutInto(48'000))}),
         true},
        {"560 edits each playing the last of a group of 250 pictures of film grain",
         timedTrack("vide", 25, grain, lastOfTheGroup(560)), false, 13'000'000},
        {"12 such edits of pictures of film grain",
         timedTrack("vide", 25, grain, lastOfTheGroup(12)), true, 13'000'000},
        {"the same, their sizes listed",
         timedTrack("vide", 25, group(sizesOf(32, 50'000)), lastOfTheGroup(12)), true, 13'000'000},
        {"the same, their sizes listed in 16 bits",
         timedTrack("vide", 25, group(sizesOf(16, 50'000)), lastOfTheGroup(12)), true, 13'000'000},
        {"12 such edits of plain pictures", timedTrack("vide", 25, plain, lastOfTheGroup(12)),
         true},
        {"the same, their sizes listed",
         timedTrack("vide", 25, group(sizesOf(32, 200)), lastOfTheGroup(12)), true},
        {"the same, their sizes listed in 8 bits",
         timedTrack("vide", 25, group(sizesOf(8, 200)), lastOfTheGroup(12)), true},
        {"12 such edits of pictures of 15 bytes, their sizes listed in 4 bits",
         timedTrack("vide", 25, group(sizesOf(4, 15)), lastOfTheGroup(12)), true},
        {"12 such edits of plain pictures with a second size table, which leaves their sizes "
         "unsure",
         timedTrack("vide", 25, group(concat({oneSize(200, 250), oneSize(200, 250)})),
                    lastOfTheGroup(12)),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitsOver(c.tracks, c.size), c.fits);
    }
}

// A description may state pictures far smaller than its stream holds: once a decoder has found
// their size, the movie is weighed at it. Ten edits each play the last of a group of 3,000.
TEST(SampleTables, PicturesAreWeighedAtTheSizeTheirDecoderFinds) {
    const auto fields = concat({Bytes(24, 0), bigEndian(320, 2), bigEndian(240, 2)});
    const auto oneGroup =
        concat({chunked("avc1", 3000, 10, 25, 120, fields), times(3000, 1), keyFrames(3000, 3000)});
    const auto tracks =
        timedTrack("vide", 25, oneGroup, edits(10, 40, 25, [](std::size_t) { return 119'960; }));
    const auto head = concat({fileType, box("moov", concat({timeScale("mvhd", 1000), tracks}))});
    const HollowBytes movie(head, 4'000'000);
    EXPECT_TRUE(SampleTables::fitTheFile(movie));
    EXPECT_TRUE(SampleTables::fitDecodedAt(movie, 320 * 240));
    EXPECT_FALSE(SampleTables::fitDecodedAt(movie, 3840 * 2160));
}

// FFmpeg keeps a record for every track at each fragment a segment index lists, some 56 bytes
// each; the records count as entries of the index.
TEST(SampleTables, SegmentIndexesCountARecordForEveryTrack) {
    const auto segments = [](std::uint64_t listed, std::uint64_t held) {
        return fullBox("sidx", 0,
                       concat({u32(1), u32(1000), u32(0), u32(0), bigEndian(0, 2),
                               bigEndian(listed, 2), Bytes(12 * held, 1)}));
    };
    const auto tracks = [](int count) {
        Bytes all;
        for (int i = 0; i < count; ++i)
            all = concat({all, box("trak", fullBox("tkhd", 0, Bytes(80, 0)))});
        return box("moov", all);
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool fits;
    } cases[] = {
        {"3,000 fragments of one track", concat({fileType, tracks(1), segments(3000, 3000)}), true},
        {"3,000 fragments of 100 tracks", concat({fileType, tracks(100), segments(3000, 3000)}),
         false},
        {"a segment index listing one fragment more than it holds",
         concat({fileType, tracks(1), segments(3001, 3000)}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fits(c.bytes), c.fits);
    }
}

// However large the file, an index of more entries than any movie's would cost FFmpeg more
// memory than a movie needs: one-byte samples in a file that is mostly a hole are refused, in a
// track's tables as in a fragment's run.
TEST(SampleTables, NoIndexLargerThanAnyMoviesFits) {
    constexpr std::uint64_t most = std::uint64_t{1} << 23;
    // A fragment's run of `samples` without sizes of their own, and the fragment's record.
    const auto run = [](std::uint64_t samples) {
        return concat({movie({}), fragment(0x000001, samples - 1, 4)});
    };
    EXPECT_TRUE(SampleTables::fitTheFile(HollowBytes(movie(oneSize(1, most)), 4 * most)));
    EXPECT_FALSE(SampleTables::fitTheFile(HollowBytes(movie(oneSize(1, most + 1)), 4 * most)));
    EXPECT_TRUE(SampleTables::fitTheFile(HollowBytes(run(most), 4 * most)));
    EXPECT_FALSE(SampleTables::fitTheFile(HollowBytes(run(most + 1), 4 * most)));
}

// A movie whose media box holds `frees` empty boxes and then its handler: `frees` + 4 boxes.
class ManyBoxes final : public ByteSource {
  public:
    explicit ManyBoxes(std::uint64_t frees) : frees_(frees), tail_(handler("vide")) {
        const auto media = 8 + 8 * frees + tail_.size();
        head_ = concat({u32(media + 16), testing::fourCC("moov"), u32(media + 8),
                        testing::fourCC("trak"), u32(media), testing::fourCC("mdia")});
    }
    std::uint64_t size() const override { return head_.size() + 8 * frees_ + tail_.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<unsigned char> into) const override {
        static const unsigned char free[8] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
        const auto count = std::min<std::uint64_t>(into.size(), size() - offset);
        const auto frees = head_.size() + 8 * frees_;
        for (std::uint64_t i = 0, at = offset; i < count; ++i, ++at)
            into[i] = at < head_.size() ? head_[at]
                      : at < frees      ? free[(at - head_.size()) % 8]
                                        : tail_[at - frees];
        return count;
    }

  private:
    std::uint64_t frees_;
    Bytes tail_;
    Bytes head_;
};

// Reading more headers than any movie has would keep a demuxer, and this check, busy for
// minutes on a large file of tiny boxes. Each box counts once, however deep it sits.
TEST(SampleTables, MoreBoxesThanAnyMovieHas) {
    constexpr std::uint64_t most = std::uint64_t{1} << 25;
    EXPECT_TRUE(SampleTables::fitTheFile(ManyBoxes(most - 4)));
    EXPECT_FALSE(SampleTables::fitTheFile(ManyBoxes(most - 3)));
}

}  // namespace
}  // namespace veltrin
