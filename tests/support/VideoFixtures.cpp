/*
 * Makes small test clips with ffmpeg, measures how far the sound of a copy is from its source's,
 * and rewrites the edit lists of MP4 files held in strings. The clip functions build argument
 * lists that makeClip joins and runs. For sound, both files are decoded to samples at one rate,
 * and a window of the copy is matched against the source at many small shifts. The box functions
 * find their way by byte offsets, so an offset found behind a place where bytes are inserted or
 * replaced is stale afterwards.
 */
#include "VideoFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "TestSupport.h"

namespace veltrin::testing {

// ffmpeg applies options to the next file named, so `options` must stand between the inputs and
// the output path. A failed run marks the test as failed but does not stop it, and the path is
// returned even so.
std::filesystem::path makeClip(const std::filesystem::path& path,
                               const std::vector<std::string>& inputs,
                               const std::vector<std::string>& options) {
    std::vector<std::string> command{"ffmpeg", "-v", "error", "-y"};
    command.insert(command.end(), inputs.begin(), inputs.end());
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(path.string());
    EXPECT_TRUE(runQuietly(command)) << "ffmpeg could not make " << path;
    return path;
}

// A clip to be turned by 90 degrees is tagged 270; the outer remainder turns the 360 of an
// unturned clip into 0. The streams are copied, not encoded again.
std::filesystem::path turnedClip(const std::filesystem::path& path,
                                 const std::filesystem::path& clip, int degrees) {
    // ffmpeg's "rotate" tag counts counter-clockwise.
    return makeClip(
        path, {"-i", clip.string()},
        {"-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string((360 - degrees) % 360)});
}

std::filesystem::path fragmentedAtEveryPicture(const std::filesystem::path& path,
                                               const std::filesystem::path& clip) {
    return makeClip(path, {"-i", clip.string()}, {"-c", "copy", "-movflags", "frag_every_frame"});
}

// Appends by the count fread returns, so binary output with zero bytes comes through whole. The
// command's exit status is not looked at: a failure shows only as missing output.
std::string outputOf(const std::string& commandLine) {
    std::string output;
    if (FILE* pipe = popen(commandLine.c_str(), "r")) {
        char buffer[4096];
        while (auto read = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, read);
        pclose(pipe);
    }
    return output;
}

// `list` is a copy, so a shared list such as untaggedH264()'s is not changed.
std::vector<std::string> joined(std::vector<std::string> list,
                                const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

const std::vector<std::string>& untaggedH264() {
    static const std::vector<std::string> options{"-c:v",      "libx264",  "-preset",
                                                  "ultrafast", "-pix_fmt", "yuv420p"};
    return options;
}

std::vector<std::string> bt709H264() {
    return joined(untaggedH264(),
                  {"-color_trc", "bt709", "-color_primaries", "bt709", "-colorspace", "bt709"});
}

// The result ends in "-i" and its source, so several such lists can be joined into the inputs of
// one makeClip call.
std::vector<std::string> testPicture(const std::string& size, int rate, double seconds) {
    return {"-f", "lavfi", "-i",
            "testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
                ":duration=" + std::to_string(seconds)};
}

std::vector<std::string> tone(const std::string& layout, double seconds) {
    return {"-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) +
                ",aformat=channel_layouts=" + layout};
}

// Half a second at 10 pictures a second makes 5 pictures. With sound, "-shortest" ends the file
// with the shorter of the two streams.
std::filesystem::path comparedClip(const std::filesystem::path& path, bool withSound) {
    if (!withSound)
        return makeClip(path, testPicture("192x108", 10, 0.5), untaggedH264());
    return makeClip(path, joined(testPicture("192x108", 10, 0.5), tone("stereo", 0.5)),
                    joined(untaggedH264(), {"-c:a", "aac", "-b:a", "96k", "-shortest"}));
}

// Noise does not repeat itself as a tone does, so a window of it matches at one shift only. The
// seed makes each run give the same samples.
std::vector<std::string> noise(double seconds, int seed) {
    return {"-f", "lavfi", "-i",
            "anoisesrc=color=white:amplitude=0.3:sample_rate=48000:seed=" + std::to_string(seed) +
                ":duration=" + std::to_string(seconds)};
}

namespace {

constexpr int offsetRate = 8000;
// 800 samples, or 100 ms, to either side; a larger offset is not found.
constexpr int searchRadius = offsetRate / 10;

// The first sound of `file` as FFmpeg plays it at its times, mono at 8 kHz from the file's
// start.
std::vector<float> heard(const std::filesystem::path& file) {
    // Gaps between time stamps are filled and the start is padded to time 0, so sample i belongs
    // to the moment i / 8000 s. Without this a late first packet would go unnoticed.
    const auto pcm = outputOf("ffmpeg -v error -i " + file.string() +
                              " -map 0:a:0 -af aresample=async=1:min_hard_comp=0.001:first_pts=0"
                              " -ac 1 -ar " +
                              std::to_string(offsetRate) + " -f f32le -");
    // The division drops an incomplete last sample. If ffmpeg gave nothing the list is empty, and
    // offsetAt then reads it as silence.
    std::vector<float> samples(pcm.size() / sizeof(float));
    std::memcpy(samples.data(), pcm.data(), samples.size() * sizeof(float));
    return samples;
}

// Compares `count` samples of the copy from `start` with the source from `start + shift`. With a
// start of 8000 and a shift of 16000, second 1 of the copy is held against second 3 of the source.
SoundOffset offsetAt(const std::vector<float>& source, const std::vector<float>& copy, long start,
                     long shift, long count) {
    // Places outside the recording read as silence, so a window may reach past either end and a
    // lag may lead below zero.
    auto at = [](const std::vector<float>& samples, long i) {
        return i >= 0 && i < static_cast<long>(samples.size())
                   ? double(samples[static_cast<std::size_t>(i)])
                   : 0.0;
    };
    double copyEnergy = 0;
    double sourceEnergy = 0;
    for (long i = 0; i < count; ++i) {
        copyEnergy += at(copy, start + i) * at(copy, start + i);
        sourceEnergy += at(source, start + shift + i) * at(source, start + shift + i);
    }
    // Under about -50 dBFS.
    const double silence = 1e-5 * static_cast<double>(count);
    // Both windows must be quiet. When the copy alone has lost its sound, the search goes on and a
    // copy of pure zeros gets likeness 0, which expectInStep rejects.
    if (copyEnergy < silence && sourceEnergy < silence)
        return {0, 0, true};
    std::vector<double> likeness;
    for (long lag = -searchRadius; lag <= searchRadius; ++lag) {
        // The source's energy is summed again for each lag because its window moves, while the
        // copy's stays. Dividing by both keeps the likeness between -1 and 1 and makes it
        // independent of loudness.
        double product = 0;
        double energy = 0;
        for (long i = 0; i < count; ++i) {
            const double heard = at(source, start + shift + lag + i);
            product += heard * at(copy, start + i);
            energy += heard * heard;
        }
        likeness.push_back(energy > 0 && copyEnergy > 0 ? product / std::sqrt(energy * copyEnergy)
                                                        : 0);
    }
    const double best = *std::max_element(likeness.begin(), likeness.end());
    // -2 lies below any real likeness and marks that no lag has been taken yet.
    SoundOffset nearest{0, -2};
    for (long lag = -searchRadius; lag <= searchRadius; ++lag) {
        // A lag of 80 samples gives -0.01, so the copy is 10 ms early.
        const double here = likeness[static_cast<std::size_t>(lag + searchRadius)];
        // The copy plays at `start` what the source plays `lag` later: it is that much early.
        const double late = -static_cast<double>(lag) / offsetRate;
        // Of the lags nearly as good as the best, the one closest to zero wins. A 440 Hz tone
        // repeats about every 18 samples, so the plain maximum could lie whole periods away from
        // the true offset.
        if (here >= best - 0.02 &&
            (nearest.likeness < -1 || std::abs(late) < std::abs(nearest.late)))
            nearest = {late, here};
    }
    return nearest;
}

}  // namespace

// `moments` count on the copy's clock; the sound expected there lies `from` seconds later in the
// source. Each file is decoded once for all moments, and the offsets come back in the order of
// `moments`.
std::vector<SoundOffset> soundOffsets(const std::filesystem::path& source, double from,
                                      const std::filesystem::path& copy,
                                      const std::vector<double>& moments, double length) {
    const auto ofSource = heard(source);
    const auto ofCopy = heard(copy);
    std::vector<SoundOffset> offsets;
    for (double moment : moments)
        offsets.push_back(offsetAt(ofSource, ofCopy, std::lround(moment * offsetRate),
                                   std::lround(from * offsetRate),
                                   std::lround(length * offsetRate)));
    return offsets;
}

// Checks every moment even after one has failed, so a report shows whether the offset is constant
// or drifts.
void expectInStep(const std::filesystem::path& source, double from,
                  const std::filesystem::path& copy, const std::vector<double>& moments,
                  double length, double most) {
    const auto offsets = soundOffsets(source, from, copy, moments, length);
    for (std::size_t i = 0; i < moments.size(); ++i) {
        // Unrelated sound stays far below half; a source that FFmpeg plays with holes (the
        // packets a fragmented movie marks mistimed) is still far above it.
        EXPECT_TRUE(offsets[i].silent ||
                    (offsets[i].likeness > 0.5 && std::abs(offsets[i].late) <= most))
            << "at " << moments[i] << " s the copy plays the source's sound "
            << offsets[i].late * 1000 << " ms late, likeness " << offsets[i].likeness;
    }
}

// Reads the highest byte first: 00 00 01 10 gives 272. The cast to unsigned char keeps bytes from
// 0x80 up from being sign-extended over the others.
std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Overwrites four bytes that must already be there; it does not lengthen the string.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// A box starts with four bytes of size, which count the whole box, and four of type. Adding the
// size leads to the next sibling; boxes inside are not entered. A size under 8 ends the walk, as a
// size of 0 would otherwise repeat the same place forever.
std::vector<std::size_t> boxesIn(const std::string& bytes, std::size_t from, std::size_t to,
                                 const std::string& type) {
    std::vector<std::size_t> found;
    for (std::size_t at = from; at + 8 <= to && get32(bytes, at) >= 8; at += get32(bytes, at))
        if (bytes.compare(at + 4, 4, type) == 0)
            found.push_back(at);
    return found;
}

// The search starts 8 bytes in, so the parent must be a plain container with no fields before its
// children. If nothing is found the test fails, and the parent's offset is returned so that
// callers still have a place within the file.
std::size_t boxIn(const std::string& bytes, std::size_t parent, const std::string& type) {
    const auto found = boxesIn(bytes, parent + 8, parent + get32(bytes, parent), type);
    EXPECT_FALSE(found.empty()) << type;
    return found.empty() ? parent : found.front();
}

std::size_t topBox(const std::string& bytes, const std::string& type) {
    const auto found = boxesIn(bytes, 0, bytes.size(), type);
    EXPECT_FALSE(found.empty()) << type;
    return found.empty() ? 0 : found.front();
}

namespace {

// A version 0 header's time scale, after its version, flags and two dates.
std::uint32_t scaleOf(const std::string& bytes, std::size_t header) {
    // 8 bytes of size and type, 4 of version and flags and two dates of 4 bytes make 20.
    return get32(bytes, header + 20);
}

}  // namespace

// cuts(3, 2, 0.5) gives {0.5, 0}, {0.5, 2} and {0.5, 4}.
std::vector<Edit> cuts(int count, double every, double seconds) {
    std::vector<Edit> edits;
    for (int i = 0; i < count; ++i)
        edits.push_back({seconds, i * every});
    return edits;
}

namespace {

// Where the edit list of the track at `trak` starts, an empty one of version 0 made for it
// after its header when it has none; the sizes of the boxes around it grow with it.
std::size_t editListOf(std::string& bytes, std::size_t moov, std::size_t trak) {
    if (!boxesIn(bytes, trak + 8, trak + get32(bytes, trak), "edts").empty())
        return boxIn(bytes, boxIn(bytes, trak, "edts"), "elst");
    // 8 bytes for the outer header and 16 for the inner box, whose version, flags and entry count
    // stay zero.
    std::string edts(24, '\0');
    put32(edts, 0, 24);
    edts.replace(4, 4, "edts");
    put32(edts, 8, 16);
    edts.replace(12, 4, "elst");
    const auto tkhd = boxIn(bytes, trak, "tkhd");
    bytes.insert(tkhd + get32(bytes, tkhd), edts);
    // Both boxes start before the inserted bytes, so their offsets still hold.
    for (auto box : {moov, trak})
        put32(bytes, box, get32(bytes, box) + 24);
    // The new box follows the track header; 8 more bytes lead past its own header to the list
    // inside.
    return tkhd + get32(bytes, tkhd) + 8;
}

}  // namespace

// `track` counts from 0, and one that does not exist throws. The old entries are replaced as a
// whole, and the sizes of the boxes around them are adjusted.
std::string withEdits(std::string bytes, int track, const std::vector<Edit>& edits) {
    const auto moov = topBox(bytes, "moov");
    const auto trak = boxesIn(bytes, moov + 8, moov + get32(bytes, moov), "trak")
                          .at(static_cast<std::size_t>(track));
    const auto elst = editListOf(bytes, moov, trak);
    // Takes the list to be the first box inside its container.
    const auto edts = elst - 8;
    EXPECT_EQ(bytes[elst + 8], 0) << "a version 0 edit list";
    const auto movieScale = scaleOf(bytes, boxIn(bytes, moov, "mvhd"));
    const auto trackScale = scaleOf(bytes, boxIn(bytes, boxIn(bytes, trak, "mdia"), "mdhd"));
    std::uint32_t start = 0;  // the media time the first edit that plays media plays from
    // Runs from the last entry to the first, so the value left in `start` is that of the earliest
    // entry that plays media; 0xFFFFFFFF marks one that plays nothing.
    for (std::uint32_t i = get32(bytes, elst + 12); i-- > 0;)
        if (get32(bytes, elst + 20 + 12 * i) != 0xFFFFFFFF)
            start = get32(bytes, elst + 20 + 12 * i);
    std::string entries;
    for (const auto& edit : edits) {
        std::string entry(12, '\0');
        // The length is in the movie's time scale, but the media time is in the track's. With a
        // track scale of 10240 and a start of 1024, media second 2 becomes 1024 + 20480 = 21504.
        put32(entry, 0, static_cast<std::uint32_t>(std::lround(edit.seconds * movieScale)));
        put32(entry, 4,
              edit.media < 0
                  ? 0xFFFFFFFF
                  : start + static_cast<std::uint32_t>(std::lround(edit.media * trackScale)));
        // The rate has 16 bits after the point, so 1 is stored as 0x10000.
        put32(entry, 8, static_cast<std::uint32_t>(std::lround(edit.rate * 0x10000)));
        entries += entry;
    }
    const auto size = get32(bytes, elst);
    // A shorter list wraps around, and the additions below wrap back: from two entries to one, 28
    // - 40 stands for -12, and each size comes out 12 smaller.
    const auto grown = static_cast<std::uint32_t>(16 + entries.size()) - size;
    for (auto box : {moov, trak, edts, elst})
        put32(bytes, box, get32(bytes, box) + grown);
    put32(bytes, elst + 12, static_cast<std::uint32_t>(edits.size()));
    // `size` is still the old length, read before the box's own size was rewritten, so exactly the
    // old entries are replaced.
    bytes.replace(elst + 16, size - 16, entries);
    return bytes;
}

}  // namespace veltrin::testing
