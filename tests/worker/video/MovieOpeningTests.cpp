// Every process that opens a movie (the worker, the sizing helper, the row-picture helper) does
// so within a memory ceiling, whatever a file's boxes make FFmpeg build: run as real children
// and measured by their own peak (wait4's ru_maxrss), never by a clock.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoxBuilder.h"
#include "Polled.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieInput.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VeltrinPlatform/files/FileDescriptor.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/ProcessTable.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using testing::asText;
using testing::bigEndian;
using testing::box;
using testing::boxIn;
using testing::concat;
using testing::fourCC;
using testing::fullBox;
using testing::get32;
using testing::put32;
using testing::topBox;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// Well above the worker's or a helper's own memory and the ceiling of an opening together, and
// far below what these files cost without one (0.7 to 2.4 GB).
constexpr std::uint64_t mostPeakBytes = 500'000'000;

// `added` put at `at`, and the boxes that start at `holders` grown by it. The movie box of
// these files follows their media data, so no chunk offset moves.
void insert(std::string& bytes, std::size_t at, const std::string& added,
            std::initializer_list<std::size_t> holders) {
    for (auto holder : holders)
        put32(bytes, holder, get32(bytes, holder) + static_cast<std::uint32_t>(added.size()));
    bytes.insert(at, added);
}

// The starts of the boxes from the movie down to the first track's sample table.
struct SampleTable {
    std::size_t moov, trak, mdia, minf, stbl;

    explicit SampleTable(const std::string& bytes)
        : moov(topBox(bytes, "moov")),
          trak(boxIn(bytes, moov, "trak")),
          mdia(boxIn(bytes, trak, "mdia")),
          minf(boxIn(bytes, mdia, "minf")),
          stbl(boxIn(bytes, minf, "stbl")) {}
};

// A scheme of sample encryption in the picture's description, and a sample-encryption box
// listing `samples` samples with nothing stored for each: FFmpeg makes a record for each.
std::string withEncryptedSamples(std::string bytes, std::uint64_t samples) {
    const SampleTable at(bytes);
    const auto stsd = boxIn(bytes, at.stbl, "stsd");
    const auto entry = stsd + 16;
    const auto scheme =
        box("sinf", concat({box("frma", fourCC("avc1")),
                            fullBox("schm", 0, concat({fourCC("cenc"), bigEndian(0x10000, 4)}))}));
    insert(bytes, entry + get32(bytes, entry), asText(scheme),
           {at.moov, at.trak, at.mdia, at.minf, at.stbl, stsd, entry});
    insert(bytes, at.stbl + get32(bytes, at.stbl),
           asText(fullBox("senc", 0, bigEndian(samples, 4))),
           {at.moov, at.trak, at.mdia, at.minf, at.stbl});
    return bytes;
}

// `count` picture tracks whose one sample is the file's one frame: its size stated for the
// sample, which the tables of the file hold, rather than for all samples, which its bytes do.
std::string withSharedFrame(std::string bytes, int count) {
    const SampleTable at(bytes);
    const auto stsz = boxIn(bytes, at.stbl, "stsz");
    const auto size = get32(bytes, stsz + 12);
    EXPECT_EQ(get32(bytes, stsz + 16), 1u) << "one sample";
    put32(bytes, stsz + 12, 0);
    insert(bytes, stsz + 20, asText(bigEndian(size, 4)),
           {at.moov, at.trak, at.mdia, at.minf, at.stbl, stsz});
    const auto track = bytes.substr(at.trak, get32(bytes, at.trak));
    const auto identifier = boxIn(track, 0, "tkhd") + 20;  // of a version 0 header
    std::string more;
    for (int number = 2; number <= count; ++number) {
        auto copy = track;
        put32(copy, identifier, static_cast<std::uint32_t>(number));
        more += copy;
    }
    insert(bytes, at.trak + track.size(), more, {at.moov});
    return bytes;
}

// One fragment's run of `samples` samples without fields of their own, its media data a hole
// of `size` bytes in all.
std::string withLongRun(std::string bytes, std::uint32_t samples, std::uint32_t size) {
    const auto trun = boxIn(bytes, boxIn(bytes, topBox(bytes, "moof"), "traf"), "trun");
    put32(bytes, trun + 8, 0x000005);  // a data offset and the first sample's flags
    put32(bytes, trun + 12, samples);
    const auto mdat = topBox(bytes, "mdat");
    put32(bytes, mdat, size - static_cast<std::uint32_t>(mdat));
    return bytes;
}

// The first track's one sample made `samples` samples of one byte from its chunk on, which the
// file holds once a hole follows its bytes: more entries than any movie's index has.
std::string withOneByteSamples(std::string bytes, std::uint32_t samples) {
    const SampleTable at(bytes);
    const auto stsz = boxIn(bytes, at.stbl, "stsz");
    put32(bytes, stsz + 12, 1);
    put32(bytes, stsz + 16, samples);
    put32(bytes, boxIn(bytes, at.stbl, "stts") + 16, samples);
    put32(bytes, boxIn(bytes, at.stbl, "stsc") + 20, samples);
    return bytes;
}

// `bytes` whose first track's edit list says it holds `count` edits, whatever its box holds.
std::string withEditCount(std::string bytes, std::uint32_t count) {
    const SampleTable at(bytes);
    put32(bytes, boxIn(bytes, boxIn(bytes, at.trak, "edts"), "elst") + 12, count);
    return bytes;
}

std::string withEditBox(std::string bytes, const testing::Bytes& boxes);

// The track's one sample made `samples` samples of one byte, each a key frame with a composition
// offset of 0, and its edit list made `lists` lists (each nested in an edit box of its own when
// `nested`) of `edits` edits of one tick, each playing the last sample: FFmpeg finds where each
// edit starts by counting its way through the composition offsets from the first sample.
std::string withEditsAtTheEnd(std::string bytes, std::uint32_t samples, int lists, bool nested,
                              std::uint32_t edits) {
    bytes = withOneByteSamples(std::move(bytes), samples);
    const SampleTable at(bytes);
    const auto stts = boxIn(bytes, at.stbl, "stts");
    const auto sampleTicks = get32(bytes, stts + 20);
    insert(bytes, at.stbl + get32(bytes, at.stbl),
           asText(fullBox("ctts", 0,
                          concat({bigEndian(1, 4), bigEndian(samples, 4), bigEndian(0, 4)}))),
           {at.moov, at.trak, at.mdia, at.minf, at.stbl});
    testing::Bytes entries;
    for (std::uint32_t i = 0; i < edits; ++i)
        entries = concat({entries, bigEndian(1, 4), bigEndian((samples - 1) * sampleTicks, 4),
                          bigEndian(0x10000, 4)});
    const auto list = fullBox("elst", 0, concat({bigEndian(edits, 4), entries}));
    testing::Bytes boxes;
    for (int i = 0; i < lists; ++i)
        boxes = concat({boxes, nested ? box("edts", list) : list});
    return withEditBox(std::move(bytes), boxes);
}

// `bytes` whose first track's edit box holds `boxes` in place of its own.
std::string withEditBox(std::string bytes, const testing::Bytes& boxes) {
    const SampleTable at(bytes);
    const auto edts = boxIn(bytes, at.trak, "edts");
    const auto old = get32(bytes, edts);
    const auto made = asText(box("edts", boxes));
    bytes.replace(edts, old, made);
    for (auto holder : {at.moov, at.trak})
        put32(bytes, holder, get32(bytes, holder) + static_cast<std::uint32_t>(made.size()) - old);
    return bytes;
}

// `bytes` whose first track's edit box holds two lists of `edits` edits of one frame of
// `frameTicks`, each playing the last of `frames`: FFmpeg sends a decoder every picture from the
// key frame before it to reach each.
std::string withTwoListsAtTheEnd(std::string bytes, std::uint32_t frames, std::uint32_t frameTicks,
                                 std::uint32_t edits) {
    testing::Bytes entries;
    for (std::uint32_t i = 0; i < edits; ++i)
        entries = concat({entries, bigEndian(frameTicks, 4),
                          bigEndian((frames - 1) * frameTicks, 4), bigEndian(0x10000, 4)});
    const auto list = fullBox("elst", 0, concat({bigEndian(edits, 4), entries}));
    return withEditBox(std::move(bytes), concat({list, list}));
}

// `table`, a full box whose entry count stands `countAt` bytes into it and is followed by its
// entries of `entryBytes`, with its entries listed `times` times over, the first field of each
// entry grown by `shift` each round (a sample's or a chunk's number).
std::string repeatedTable(const std::string& table, std::size_t countAt, std::size_t entryBytes,
                          std::uint32_t times, std::uint32_t shift = 0) {
    const auto count = get32(table, countAt);
    const auto entries = table.substr(countAt + 4, count * entryBytes);
    std::string made = table.substr(0, countAt + 4);
    put32(made, countAt, count * times);
    for (std::uint32_t round = 0; round < times; ++round) {
        auto again = entries;
        for (std::size_t at = 0; shift > 0 && at < again.size(); at += entryBytes)
            put32(again, at, get32(again, at) + round * shift);
        made += again;
    }
    put32(made, 0, static_cast<std::uint32_t>(made.size()));
    return made;
}

// The sample table box `stbl` with its samples, chunks and key frames listed `times` times over,
// the same media data each round.
std::string repeatedSampleTable(const std::string& stbl, std::uint32_t times) {
    const auto stsz = boxIn(stbl, 0, "stsz");
    const auto samples = get32(stbl, stsz + 16);
    const auto chunks = get32(stbl, boxIn(stbl, 0, "stco") + 12);
    std::string made = stbl.substr(0, 8);
    for (std::size_t at = 8; at + 8 <= stbl.size(); at += get32(stbl, at)) {
        const auto table = stbl.substr(at, get32(stbl, at));
        const auto type = table.substr(4, 4);
        if (type == "stts" || type == "ctts")
            made += repeatedTable(table, 12, 8, times);
        else if (type == "stco")
            made += repeatedTable(table, 12, 4, times);
        else if (type == "stss")
            made += repeatedTable(table, 12, 4, times, samples);
        else if (type == "stsc")
            made += repeatedTable(table, 12, 12, times, chunks);
        else if (type == "stsz" && get32(table, 12) == 0)
            made += repeatedTable(table, 16, 4, times);
        else if (type == "stsz")  // one size for all samples: only their count grows
            made += table.substr(0, 16) + asText(bigEndian(samples * times, 4));
        else
            made += table;
    }
    put32(made, 0, static_cast<std::uint32_t>(made.size()));
    return made;
}

// The track box `trak` played `times` times over: its tables list their samples again and
// again, and its durations and the edit of its version 0 edit list grow to match.
std::string repeatedTrack(std::string trak, std::uint32_t times) {
    if (const auto edts = testing::boxesIn(trak, 8, trak.size(), "edts"); !edts.empty()) {
        const auto elst = boxIn(trak, edts.front(), "elst");
        EXPECT_EQ(get32(trak, elst + 12), 1u) << "one edit";
        put32(trak, elst + 16, get32(trak, elst + 16) * times);
    }
    const auto tkhd = boxIn(trak, 0, "tkhd");
    put32(trak, tkhd + 28, get32(trak, tkhd + 28) * times);  // of a version 0 header
    const auto mdia = boxIn(trak, 0, "mdia");
    const auto mdhd = boxIn(trak, mdia, "mdhd");
    put32(trak, mdhd + 24, get32(trak, mdhd + 24) * times);
    const auto minf = boxIn(trak, mdia, "minf");
    const auto stbl = boxIn(trak, minf, "stbl");
    const auto old = get32(trak, stbl);
    const auto made = repeatedSampleTable(trak.substr(stbl, old), times);
    trak.replace(stbl, old, made);
    for (auto holder : {std::size_t{0}, mdia, minf})
        put32(trak, holder, get32(trak, holder) + static_cast<std::uint32_t>(made.size()) - old);
    return trak;
}

// `trak` with the offsets of its chunks moved by `by` bytes.
std::string movedChunks(std::string trak, std::int64_t by) {
    const auto stbl = boxIn(trak, boxIn(trak, boxIn(trak, 0, "mdia"), "minf"), "stbl");
    const auto stco = boxIn(trak, stbl, "stco");
    for (std::uint32_t i = 0; i < get32(trak, stco + 12); ++i) {
        const auto at = stco + 16 + 4 * i;
        put32(trak, at, static_cast<std::uint32_t>(get32(trak, at) + by));
    }
    return trak;
}

// A movie of the picture track of `picture` and `sounds` copies of the sound track of `sound`
// (movies of one track whose index follows their media data), each played `times` times over
// (repeatedTrack). The sound's media data follows the picture's, its samples together in a
// chunk or a few as in `sound`.
std::string longMovieOf(const std::string& picture, const std::string& sound, std::uint32_t times,
                        int sounds) {
    const auto moov = topBox(picture, "moov");
    const auto trak = boxIn(picture, moov, "trak");
    auto movie = picture.substr(moov, trak - moov);
    const auto mvhd = boxIn(movie, 0, "mvhd");
    put32(movie, mvhd + 24, get32(movie, mvhd + 24) * times);  // of a version 0 header
    movie += repeatedTrack(picture.substr(trak, get32(picture, trak)), times);
    const auto data = topBox(sound, "mdat");
    const auto soundTrak = boxIn(sound, topBox(sound, "moov"), "trak");
    const auto played = repeatedTrack(
        movedChunks(sound.substr(soundTrak, get32(sound, soundTrak)),
                    static_cast<std::int64_t>(moov) - static_cast<std::int64_t>(data)),
        times);
    for (int number = 2; number <= sounds + 1; ++number) {
        auto copy = played;
        put32(copy, boxIn(copy, 0, "tkhd") + 20, static_cast<std::uint32_t>(number));
        movie += copy;
    }
    const auto rest = trak + get32(picture, trak);
    movie += picture.substr(rest, moov + get32(picture, moov) - rest);
    put32(movie, 0, static_cast<std::uint32_t>(movie.size()));
    return picture.substr(0, moov) + sound.substr(data, get32(sound, data)) + movie;
}

// FFmpeg reports what it reads of a movie's boxes as it opens it, so the first report comes
// from inside the opening: there a test looks at what the rest of the process may do meanwhile.
std::atomic<std::function<void()>*> duringOpening = nullptr;

void reported(void*, int, const char*, va_list) {
    if (auto* look = duringOpening.exchange(nullptr))
        (*look)();
}

// Whether another thread can allocate and fill eight blocks of 40 MB, as much as the ceiling of
// an opening allows, and keep them all at once.
bool anotherThreadAllocates() {
    bool allocated = true;
    std::thread([&] {
        std::vector<std::unique_ptr<char[]>> blocks;
        try {
            for (int i = 0; i < 8; ++i) {
                blocks.push_back(std::make_unique<char[]>(40 << 20));
                std::memset(blocks.back().get(), 1, 40 << 20);
            }
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }).join();
    return allocated;
}

// The data limit a process started now is given, as its shell says it.
std::string startedProcessDataLimit() {
    ChildProcess shell;
    shell.program = "/bin/sh";
    shell.arguments = {"-c", "ulimit -d"};
    shell.captureOutput = true;
    return PosixProcessRunner::shared().run(shell).output;
}

class MovieOpening : public ::testing::Test {
  protected:
    // The worker's answer to a request for `movie`, run as the application runs it.
    testing::ProgramRun work(const fs::path& movie, WorkerResult& result,
                             const fs::path& worker = helpers / "VeltrinWorker") {
        const auto answer = folder / "result.json";
        const auto run = testing::runPiped({worker.string(), request(movie), answer.string()});
        // A worker its group's watcher stops leaves no result.
        result =
            fs::exists(answer) ? WorkerResult::decoded(testing::readFile(answer)) : WorkerResult{};
        fs::remove(answer);
        return run;
    }

    // A request for `movie` in a new private scratch folder; its path.
    std::string request(const fs::path& movie) {
        const auto scratch = folder / "job";
        fs::remove_all(scratch);
        fs::create_directory(scratch);
        fs::permissions(scratch, fs::perms::owner_all);
        testing::writeFile(
            scratch / "request.json",
            WorkerRequest::make(movie.string(), scratch.string(), std::nullopt).encoded());
        return (scratch / "request.json").string();
    }

    // The seconds the sizing helper measures `movie` to last; 0 without an answer.
    static double sizedSeconds(const fs::path& movie) {
        const auto sizing = testing::runPiped({(helpers / "VeltrinSizing").string(), movie});
        std::istringstream line(sizing.out);
        std::string kind;
        double seconds = 0;
        EXPECT_TRUE(line >> kind >> seconds) << sizing.out;
        return seconds;
    }

    // Whether the row-picture helper draws `movie`.
    static bool drawn(const fs::path& movie) {
        const auto picture =
            testing::runPiped({(helpers / "VeltrinThumbnail").string(), movie, "64"});
        return picture.status == 0 && picture.out.starts_with("\x89PNG");
    }

    // A worker of its own, with the rules of video copies, whose movies are tried by a script
    // of `trial` (shell lines), or by none when empty.
    fs::path workerTriedBy(const std::string& trial) {
        const auto root = folder / "root";
        fs::create_directories(root / "Helpers");
        fs::create_directories(root / "Resources");
        fs::copy_file(helpers / "VeltrinWorker", root / "Helpers" / "VeltrinWorker");
        fs::copy_file(helpers.parent_path() / "Resources" / "video-share-rules.json",
                      root / "Resources" / "video-share-rules.json");
        if (!trial.empty())
            testing::writeScript(root / "Helpers" / "VeltrinMovieTrial", trial);
        return root / "Helpers" / "VeltrinWorker";
    }

    // The worker, its movies tried by `trial` (shell lines), leaves `movie` as it is with
    // `sentence`, its log saying the trial `logged`.
    void expectLeftAsItIs(const fs::path& movie, const std::string& trial, const char* sentence,
                          const char* logged) {
        fs::remove_all(folder / "root");
        WorkerResult result;
        const auto worker = work(movie, result, workerTriedBy(trial));
        EXPECT_EQ(result.outcome, Outcome::skipped);
        EXPECT_EQ(result.message, sentence);
        EXPECT_THAT(
            worker.err,
            ::testing::HasSubstr(std::string("movie trial: VeltrinMovieTrial ") + logged + "\n"));
    }

    fs::path clip(const std::string& name, const std::string& size, int rate, double seconds,
                  const std::vector<std::string>& more = {}) {
        return testing::makeClip(folder / name, testing::testPicture(size, rate, seconds),
                                 testing::joined(testing::bt709H264(), more));
    }

    testing::TemporaryFolder folder;
};

TEST_F(MovieOpening, MoviesCostingMoreThanTheirBytesEndWithinTheCeilingInEveryProcess) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's allocator ends the process rather than fail";
#endif
    const auto one = testing::readFile(clip("one.mp4", "64x64", 25, 0.04));
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t size;  // with a hole after the bytes; 0: none
        std::vector<std::string> sentences;
        // Its picture opens within the ceiling, so the helpers may measure it and draw it.
        bool opens = false;
    } cases[] = {
        {"5,000,000 encrypted samples of no bytes",
         withEncryptedSamples(one, 5'000'000),
         0,
         {Refusals::videoNoPicture}},
        {"300 picture tracks of one 4K frame",
         withSharedFrame(testing::readFile(clip("4k.mp4", "3840x2160", 25, 0.04)), 300),
         0,
         {Refusals::videoNoPicture, Refusals::videoSeveralTracks},
         true},
        {"6,000 edits of the whole of 5,000 pictures, counted as one",
         withEditCount(testing::withEdits(
                           testing::readFile(clip("long.mov", "64x64", 100, 50, {"-g", "100000"})),
                           0, std::vector<testing::Edit>(6000, {50, 0})),
                       1),
         0,
         {Refusals::videoNoPicture}},
        {"a fragment's run of 30,000,000 samples over a hole",
         withLongRun(testing::readFile(clip("fragments.mp4", "64x64", 25, 0.04,
                                            {"-movflags", "frag_keyframe+empty_moov"})),
                     30'000'000, 31'000'000),
         31'000'000,
         {Refusals::videoNoPicture}},
        // Refused by its count before FFmpeg opens it, as before the ceiling.
        {"60,000,000 samples of one byte over a hole",
         withOneByteSamples(one, 60'000'000),
         61'000'000,
         {Refusals::videoNoPicture}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = folder / "hostile.mp4";
        testing::writeFile(movie, c.bytes);
        if (c.size > 0)
            fs::resize_file(movie, c.size);
        WorkerResult result;
        const auto worker = work(movie, result);
        EXPECT_EQ(result.outcome, Outcome::skipped);
        EXPECT_THAT(c.sentences, ::testing::Contains(result.message));
        const auto sizing = testing::runPiped({(helpers / "VeltrinSizing").string(), movie});
        const auto picture =
            testing::runPiped({(helpers / "VeltrinThumbnail").string(), movie, "64"});
        for (const auto* run : {&worker, &sizing, &picture}) {
            EXPECT_EQ(run->signal, 0) << run->err;
            EXPECT_LT(run->peakResidentBytes, mostPeakBytes);
        }
        // A helper says it can't read the file by its status, with no answer.
        if (!c.opens) {
            EXPECT_EQ(sizing.status, 1) << sizing.out;
            EXPECT_EQ(picture.status, 1);
        }
    }
}

// Edit lists that make FFmpeg count its way through a long track for each edit (65,536 edits
// over two million samples: minutes of processor time) are refused before FFmpeg reads them,
// however they are hidden: nested in a second edit box, or one list after another. Each program
// ends by itself within a bound of processor time, not of the clock, that a machine busy many
// times over keeps.
TEST_F(MovieOpening, EditListsThatWouldTakeMinutesToFollowEndEveryProcessInSeconds) {
    constexpr double mostProcessorSeconds = 60;
    const auto one = testing::readFile(clip("one.mp4", "64x64", 25, 0.04));
    constexpr std::uint32_t samples = 2'000'000;
    struct Case {
        const char* name;
        int lists;
        bool nested;
    } cases[] = {
        {"an edit box nested in the edit box", 1, true},
        {"two edit lists", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = folder / "edited.mp4";
        const auto bytes = withEditsAtTheEnd(one, samples, c.lists, c.nested, 65'536);
        testing::writeFile(movie, bytes);
        fs::resize_file(movie, bytes.size() + samples);
        WorkerResult result;
        const auto worker = work(movie, result);
        EXPECT_EQ(result.outcome, Outcome::skipped);
        EXPECT_EQ(result.message, Refusals::videoNoPicture);
        const auto sizing = testing::runPiped({(helpers / "VeltrinSizing").string(), movie});
        const auto picture =
            testing::runPiped({(helpers / "VeltrinThumbnail").string(), movie, "64"});
        EXPECT_EQ(sizing.status, 1);
        EXPECT_EQ(picture.status, 1);
        for (const auto* run : {&worker, &sizing, &picture}) {
            EXPECT_EQ(run->signal, 0) << run->err;
            EXPECT_LT(run->processorSeconds, mostProcessorSeconds);
        }
    }
}

// Edits that send FFmpeg's decoders far more than any real movie's do are refused before any is
// decoded, by the worker, the trial helper, the sizing helper and the row-picture helper, each
// ending by itself: two lists of 2,000 edits each playing the last of a group of 200, as many
// decoded as 65,536 single frames of a twenty-second movie would be. The worker says it was
// refused for its edits, as its trial told it (the log says so too).
TEST_F(MovieOpening, EditsThatSendFarMoreThanAnyMovieAreRefusedInEveryProcess) {
    const auto longGroup = clip("long-group.mp4", "320x240", 25, 8, {"-g", "250"});
    // The clip's track counts 512 ticks a frame at 25 frames a second, as FFmpeg writes it.
    const auto movie = folder / "edited.mp4";
    testing::writeFile(movie, withTwoListsAtTheEnd(testing::readFile(longGroup), 200, 512, 2000));
    WorkerResult result;
    const auto worker = work(movie, result);
    EXPECT_EQ(result.outcome, Outcome::skipped);
    EXPECT_EQ(result.message, Refusals::videoDecodesFarMore);
    EXPECT_THAT(worker.err, ::testing::HasSubstr("decode far more than they play"));
    const auto tried = testing::runPiped(
        {(helpers / "VeltrinMovieTrial").string(), movie, std::to_string(getpid())});
    const auto sizing = testing::runPiped({(helpers / "VeltrinSizing").string(), movie});
    const auto picture = testing::runPiped({(helpers / "VeltrinThumbnail").string(), movie, "64"});
    EXPECT_EQ(tried.status, MovieTrial::decodesFarMoreStatus);
    EXPECT_EQ(tried.out, "");
    EXPECT_EQ(sizing.status, 1);
    EXPECT_EQ(picture.status, 1);
    for (const auto* run : {&worker, &tried, &sizing, &picture})
        EXPECT_EQ(run->signal, 0) << run->err;
}

// A thousand edits each playing the whole of a ten-second group of a flat picture, a few
// kilobytes: a movie of 2 h 47 min whose index outnumbers the file's bytes only because its
// edits play every sample a thousand times. The trial refuses it as too long, and so does the
// worker, which says so in its log: the file has pictures and opens. The helpers end by
// themselves.
TEST_F(MovieOpening, EditsPlayingAGroupOverAndOverAreRefusedAsTooLong) {
    const auto flat = testing::makeClip(
        folder / "flat.mp4", {"-f", "lavfi", "-i", "color=c=navy:size=64x64:rate=25:d=10"},
        testing::joined(testing::bt709H264(), {"-g", "250"}));
    const auto movie = folder / "replayed.mp4";
    testing::writeFile(movie, testing::withEdits(testing::readFile(flat), 0,
                                                 std::vector<testing::Edit>(1000, {10, 0})));
    ASSERT_LT(fs::file_size(movie), 250'000u);
    WorkerResult result;
    const auto worker = work(movie, result);
    EXPECT_EQ(result.outcome, Outcome::skipped);
    EXPECT_EQ(result.message, Refusals::videoTooLong);
    EXPECT_THAT(worker.err, ::testing::HasSubstr("play its samples more times than it has bytes"));
    const auto tried = testing::runPiped(
        {(helpers / "VeltrinMovieTrial").string(), movie, std::to_string(getpid())});
    const auto sizing = testing::runPiped({(helpers / "VeltrinSizing").string(), movie});
    const auto picture = testing::runPiped({(helpers / "VeltrinThumbnail").string(), movie, "64"});
    EXPECT_EQ(tried.status, MovieTrial::playsTooLongStatus);
    EXPECT_EQ(tried.out, "");
    EXPECT_EQ(sizing.status, 1);
    EXPECT_EQ(picture.status, 1);
    for (const auto* run : {&worker, &tried, &sizing, &picture})
        EXPECT_EQ(run->signal, 0) << run->err;
}

// `bytes` of a movie whose first picture's sample-size entry is raised to cover every picture
// of its track: the demuxer hands the decoder them all as that one picture.
std::string withFirstSampleHoldingAll(std::string bytes) {
    const SampleTable at(bytes);
    const auto stsz = boxIn(bytes, at.stbl, "stsz");
    EXPECT_EQ(get32(bytes, stsz + 12), 0u) << "a size for each sample";
    std::uint32_t all = 0;
    for (std::uint32_t i = 0; i < get32(bytes, stsz + 16); ++i)
        all += get32(bytes, stsz + 20 + 4 * i);
    put32(bytes, stsz + 20, all);
    return bytes;
}

// What decoding a movie's pictures costs is counted while it is decoded, whatever its tables
// state: pieces cut, sound and picture alike, from recordings whose key pictures are ten seconds
// apart get their copies, while edits that make the decoder work far more than the movie plays
// are stopped by the worker with a sentence that says so, each program ending by itself within
// a minute of one core. The trial and sizing helpers decode no more than a movie's first
// pictures, and the row picture only what its first played picture needs.
TEST_F(MovieOpening, EditsAreJudgedByWhatDecodingThemReallyCosts) {
    constexpr double mostProcessorSeconds = 60;
    // Ten seconds a group at 25 pictures a second, with B-frames, as x264 makes by default; noisy
    // pictures of some 34 KB each weigh about as much to decode as 1080p ones of a plainer
    // recording.
    const auto recording = testing::makeClip(
        folder / "recording.mov",
        testing::joined(testing::testPicture("320x240", 25, 60), testing::tone("mono", 60)),
        testing::joined(testing::bt709H264(), {"-preset", "veryfast", "-vf", "noise=alls=24:allf=t",
                                               "-crf", "17", "-c:a", "pcm_s16le"}));
    std::vector<testing::Edit> ends;
    for (int group = 0; group < 6; ++group)
        ends.push_back({0.5, 9.2 + 10 * group});
    const auto grain = clip("grain.mp4", "320x240", 25, 2,
                            {"-vf", "noise=alls=12:allf=t", "-g", "25", "-crf", "17"});
    std::vector<testing::Edit> lastOfTheGroup{{1, 0}};
    lastOfTheGroup.insert(lastOfTheGroup.end(), 400, testing::Edit{0.04, 0.96});
    struct Case {
        const char* name;
        std::string bytes;
        const char* extension;
        Outcome outcome;
        const char* sentence;  // of a movie left as it is
    } cases[] = {
        {"half a second from the end of each of six groups of ten seconds",
         testing::withEdits(testing::withEdits(testing::readFile(recording), 0, ends), 1, ends),
         "mov", Outcome::ready, nullptr},
        {"400 edits each playing the last of a group of 25 pictures of film grain",
         testing::withEdits(testing::readFile(grain), 0, lastOfTheGroup), "mp4", Outcome::skipped,
         Refusals::videoDecodesFarMore},
        {"a picture holding its whole group of film grain, played 300 times",
         testing::withEdits(withFirstSampleHoldingAll(testing::readFile(grain)), 0,
                            std::vector<testing::Edit>(300, {0.04, 0})),
         "mp4", Outcome::skipped, Refusals::videoDecodesFarMore},
    };
    const auto trial = (helpers / "VeltrinMovieTrial").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = folder / (std::string("edited.") + c.extension);
        testing::writeFile(movie, c.bytes);
        WorkerResult result;
        const auto worker = work(movie, result);
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        if (c.outcome == Outcome::skipped) {
            EXPECT_EQ(result.message, c.sentence);
        }
        const auto tried = testing::runPiped({trial, movie, std::to_string(getpid())});
        const auto sizing = testing::runPiped({(helpers / "VeltrinSizing").string(), movie});
        EXPECT_EQ(tried.status, 0);
        EXPECT_EQ(sizing.status, 0);
        const auto picture =
            testing::runPiped({(helpers / "VeltrinThumbnail").string(), movie, "64"});
        EXPECT_EQ(picture.status, 0);
        for (const auto* run : {&worker, &tried, &sizing, &picture}) {
            EXPECT_EQ(run->signal, 0) << run->err;
            EXPECT_LT(run->processorSeconds, mostProcessorSeconds);
        }
    }
}

// While a movie opens, the rest of the process and what it starts keep all their room: another
// thread may allocate as much as an opening may, and a process started meanwhile is given the
// data limit the process had before.
TEST_F(MovieOpening, NothingElseIsBoundWhileAMovieOpens) {
    const auto movie = clip("clip.mp4", "64x64", 25, 0.2);
    const auto limitBefore = startedProcessDataLimit();
    bool allocated = false;
    std::string limitMeanwhile;
    std::function<void()> look = [&] {
        allocated = anotherThreadAllocates();
        limitMeanwhile = startedProcessDataLimit();
    };
    duringOpening = &look;
    av_log_set_callback(reported);
    const auto source = VideoSource::open(movie, static_cast<std::int64_t>(fs::file_size(movie)));
    av_log_set_callback(av_log_default_callback);
    ASSERT_EQ(duringOpening.exchange(nullptr), nullptr) << "FFmpeg reported nothing";
    EXPECT_TRUE(allocated);
    EXPECT_EQ(limitMeanwhile, limitBefore);
    EXPECT_EQ(source.videoStream, 0);
}

// Ten minutes of PCM in a QuickTime movie, cut as editors cut: FFmpeg indexes sound stored as
// single frames by pieces of its chunks, once for what each edit covers, and opens each in a
// second and a few megabytes; every process opens them and the worker makes its copy.
TEST_F(MovieOpening, PCMCutIntoManyEditsOpensInEveryProcess) {
    const auto tenMinutes = testing::readFile(testing::makeClip(
        folder / "ten.mov",
        testing::joined(testing::testPicture("64x64", 25, 600), testing::tone("mono", 600)),
        testing::joined(testing::bt709H264(), {"-g", "25", "-c:a", "pcm_s16le"})));
    struct Case {
        const char* name;
        std::vector<testing::Edit> edits;
        double seconds;
    } cases[] = {
        {"50 cuts of a second", testing::cuts(50, 12, 1), 50},
        {"one frame played 300 times", std::vector<testing::Edit>(300, {0.04, 100}), 12},
        {"1,000 cuts of a frame", testing::cuts(1000, 0.6, 0.04), 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = folder / "cut.mov";
        testing::writeFile(
            movie, testing::withEdits(testing::withEdits(tenMinutes, 0, c.edits), 1, c.edits));
        WorkerResult result;
        work(movie, result);
        EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
        EXPECT_NEAR(sizedSeconds(movie), c.seconds, 0.1);
        EXPECT_TRUE(drawn(movie));
    }
}

// Hours of a small movie with sixteen sound tracks, as a long recording in many languages has:
// FFmpeg indexes more than twelve million samples, more than the ceiling of an opening alone has
// room for. Every program opens it as FFmpeg does: the worker finds it too long, the sizing
// helper measures it and the row-picture helper draws it.
TEST_F(MovieOpening, AMovieIndexingMillionsOfSamplesOpensInEveryProcess) {
    const auto pictures = testing::readFile(
        testing::makeClip(folder / "picture.mp4", testing::testPicture("64x64", 25, 2),
                          testing::joined(testing::bt709H264(), {"-g", "25"})));
    const auto sound = testing::readFile(testing::makeClip(
        folder / "sound.mp4", testing::tone("mono", 2), {"-c:a", "aac", "-b:a", "8k"}));
    const auto movie = folder / "long.mp4";
    testing::writeFile(movie, longMovieOf(pictures, sound, 8000, 16));
    WorkerResult result;
    const auto worker = work(movie, result);
    EXPECT_EQ(result.message, Refusals::videoTooLong) << worker.err;
    EXPECT_GT(sizedSeconds(movie), 12'000);
    EXPECT_TRUE(drawn(movie));
}

// A trial that could not run or did not answer says nothing of the file: the worker tells the
// user so in a sentence that does not call the file damaged, and its log says why; an answer
// that cannot be read is none, and one that never ends is read no further than an answer can
// go. One that could not open the file within its limits calls it damaged.
TEST_F(MovieOpening, ATrialThatCannotAnswerBlamesNotTheFileAndTheLogSaysWhy) {
    const auto movie = clip("clip.mp4", "64x64", 25, 0.2);
    struct Case {
        const char* name;
        const char* trial;  // shell lines; none: no trial helper at all
        const char* sentence;
        const char* logged;
    } cases[] = {
        {"missing", "", Refusals::videoUnavailable,
         "could not be started: No such file or directory"},
        {"crashing", "kill -SEGV $$", Refusals::videoEncodeFailed,
         "ended by signal 11 (Segmentation fault) without an answer"},
        {"using up its processor time", "ulimit -St 1\nwhile :; do :; done",
         Refusals::videoEncodeFailed, "used up its processor time without an answer"},
        {"ending without a word", "exit 0", Refusals::videoEncodeFailed,
         "exited 0 without an answer"},
        {"not opening the file", "exit 1", Refusals::videoNoPicture,
         "could not open the file within its limits"},
        {"answering garbage", "printf 'garbage\\n\\001'", Refusals::videoEncodeFailed,
         "gave an answer that could not be read"},
        {"answering without end", "while :; do echo 1 2 3 4 5 6 7; done",
         Refusals::videoEncodeFailed,
         "gave an answer that could not be read: longer than the 147 bytes an answer holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectLeftAsItIs(movie, c.trial, c.sentence, c.logged);
    }
}

// The source changed only when the worker sees it changed: the file it holds, or the one its
// name leads to, is no longer as it was when the trial began. An answer naming another file
// while the file stays as it was is no answer.
TEST_F(MovieOpening, ATrialSaysTheSourceChangedOnlyWhenItDid) {
    const auto movie = clip("clip.mp4", "64x64", 25, 0.2);
    const auto trial = "'" + fs::canonical(helpers / "VeltrinMovieTrial").string() + "' \"$1\"";
    const std::string changed = "touch -d @0 \"$1\"";
    struct Case {
        const char* name;
        std::string trial;  // shell lines
        const char* sentence;
        const char* logged;
    } cases[] = {
        {"answering for the file, which then changes", trial + "\n" + changed,
         Refusals::sourceChanged, "answered for the file as it was before it changed"},
        {"answering for the file once it changed", changed + "\n" + trial, Refusals::sourceChanged,
         "found the file changed while it was tried"},
        {"answering for another file", "echo 1 2 3 4 5 6 7", Refusals::videoEncodeFailed,
         "answered for another file than the one it was given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectLeftAsItIs(movie, c.trial, c.sentence, c.logged);
    }
}

// Whether this process has a child that has not ended.
bool anyChildRunning() {
    for (const auto pid : ProcessTable::processIDs()) {
        const auto status = ProcessTable::status(pid);
        if (status && status->parent == getpid() && status->state != 'Z')
            return true;
    }
    return false;
}

// A trial that hangs without using the processor is stopped at its deadline: the opening ends
// with the stalled sentence, the log says why, and nothing of the trial is left.
TEST_F(MovieOpening, ATrialThatHangsIsStoppedAtItsDeadline) {
    const auto movie = clip("clip.mp4", "64x64", 25, 0.2);
    testing::writeScript(folder / "trial", "exec sleep 600");
    MovieTrial::tryWith(folder / "trial", std::chrono::milliseconds(500));
    ::testing::internal::CaptureStderr();
    std::string sentence;
    try {
        const MovieInput input(movie);
    } catch (const VeltrinError& error) {
        sentence = error.sentence();
    }
    const auto logged = ::testing::internal::GetCapturedStderr();
    MovieTrial::tryWith(helpers / "VeltrinMovieTrial");
    EXPECT_EQ(sentence, Refusals::videoStalled);
    EXPECT_EQ(logged, "movie trial: trial gave no answer in 0.5 s and was stopped\n");
    EXPECT_FALSE(anyChildRunning());
}

// A trial ends with the worker that waits for it when the worker is killed alone, even one
// that would never end by itself: the real trial, whose answer goes to a pipe that is full and
// never read, and one stopped from its first instruction, before any of its own code could ask
// to end with its parent, that ignores the hang-up a group left without its leader is sent (as a
// program started under nohup does) and stops again at the continue that comes with it.
TEST_F(MovieOpening, ATrialEndsWithTheWorkerThatWaitsForIt) {
    const auto movie = clip("clip.mp4", "64x64", 25, 0.2);
    const auto answers = folder / "answers";
    ASSERT_EQ(mkfifo(answers.c_str(), 0600), 0);
    const FileDescriptor full(::open(answers.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    const char byte = 0;
    while (::write(full.get(), &byte, 1) == 1) {
    }
    const auto trial = fs::canonical(helpers / "VeltrinMovieTrial");
    const auto pidFile = folder / "trial.pid";
    const auto tellsItsID = "echo $$ >'" + pidFile.string() + "'\n";
    struct Case {
        const char* name;
        std::string trial;  // shell lines
        bool stopped;       // it is running the real trial otherwise
    } cases[] = {
        {"stuck writing its answer",
         tellsItsID + "exec '" + trial.string() + "' \"$@\" >'" + answers.string() + "'", false},
        {"stopped before it runs", "trap '' HUP\n" + tellsItsID + "while :; do kill -STOP $$; done",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "root");
        fs::remove(pidFile);
        ChildProcess run;
        run.program = workerTriedBy(c.trial);
        run.arguments = {request(movie), (folder / "result.json").string()};
        const auto started = PosixProcessRunner::shared().start(run);
        pid_t tried = 0;
        ASSERT_TRUE(testing::polled([&] {
            const auto said = fs::exists(pidFile) ? testing::readFile(pidFile) : "";
            tried = said.empty() || said.back() != '\n' ? 0 : std::stoi(said);
            const auto status = ProcessTable::status(tried);
            return tried != 0 && (c.stopped ? status && status->state == 'T'
                                            : ProcessTable::executable(tried) == trial);
        }));
        ::kill(started->id(), SIGKILL);  // the worker alone, not its group
        ASSERT_TRUE(testing::polled([&] { return started->ended().has_value(); }));
        const bool ended = testing::polled([&] {
            const auto status = ProcessTable::status(tried);
            return !status || status->state == 'Z';
        });
        if (!ended)
            ::kill(tried, SIGKILL);
        EXPECT_TRUE(ended);
    }
}

// The trial ends with the process that waits for it, and asks for that as soon as it starts:
// given a process that is not its parent (its own ended before it could ask, and it was handed
// to another), it ends at once without an answer.
TEST_F(MovieOpening, ATrialWhoseParentHasEndedEndsAtOnce) {
    const auto movie = clip("clip.mp4", "64x64", 25, 0.2);
    const auto trial = (helpers / "VeltrinMovieTrial").string();
    const auto answered = testing::runPiped({trial, movie, std::to_string(getpid())});
    EXPECT_EQ(answered.status, 0);
    EXPECT_FALSE(answered.out.empty());
    const auto orphaned = testing::runPiped({trial, movie, "1"});
    EXPECT_EQ(orphaned.status, 1);
    EXPECT_EQ(orphaned.out, "");
}

}  // namespace
}  // namespace veltrin
