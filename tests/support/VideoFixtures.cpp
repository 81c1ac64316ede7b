#include "VideoFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "TestSupport.h"

namespace veltrin::testing {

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

std::filesystem::path comparedClip(const std::filesystem::path& path, bool withSound) {
    if (!withSound)
        return makeClip(path, testPicture("192x108", 10, 0.5), untaggedH264());
    return makeClip(path, joined(testPicture("192x108", 10, 0.5), tone("stereo", 0.5)),
                    joined(untaggedH264(), {"-c:a", "aac", "-b:a", "96k", "-shortest"}));
}

std::vector<std::string> steppedTone(double seconds) {
    return {"-f", "lavfi", "-i",
            "aevalsrc=0.5*sin(2*PI*(200+20*floor(t))*t):s=48000:d=" + std::to_string(seconds)};
}

namespace {

constexpr int pitchRate = 16000;
constexpr int highestStep = 120;

// The tone step whose frequency carries the most power in `window`, -1 for near silence.
int strongestStep(const std::vector<double>& window) {
    double energy = 0;
    for (double sample : window)
        energy += sample * sample;
    if (std::sqrt(energy / static_cast<double>(window.size())) < 0.01)
        return -1;
    int best = -1;
    double most = 0;
    for (int step = 0; step <= highestStep; ++step) {
        // Goertzel's recurrence at the step's frequency.
        const double coefficient = 2 * std::cos(2 * M_PI * (200 + 20 * step) / pitchRate);
        double previous = 0, beforeThat = 0;
        for (double sample : window) {
            const double now = sample + coefficient * previous - beforeThat;
            beforeThat = previous;
            previous = now;
        }
        const double power =
            previous * previous + beforeThat * beforeThat - coefficient * previous * beforeThat;
        if (power > most) {
            most = power;
            best = step;
        }
    }
    return best;
}

}  // namespace

std::vector<int> pitchSteps(const std::filesystem::path& file, double from, int seconds) {
    const auto pcm = outputOf("ffmpeg -v error -i " + file.string() +
                              " -map 0:a:0 -af aresample=async=1:min_hard_comp=0.005:first_pts=0"
                              " -ac 1 -ar " +
                              std::to_string(pitchRate) + " -f s16le -");
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    // 100 ms under a Hann window: the steps beside a pitch fall on its first zeros.
    constexpr int half = pitchRate / 20;
    std::vector<int> steps;
    for (int k = 0; k < seconds; ++k) {
        const auto centre = std::lround((from + k + 0.5) * pitchRate);
        std::vector<double> window;
        for (long i = centre - half; i < centre + half; ++i) {
            const double sample = i >= 0 && i < static_cast<long>(samples.size())
                                      ? samples[static_cast<std::size_t>(i)] / 32768.0
                                      : 0;
            window.push_back(sample * (0.5 - 0.5 * std::cos(M_PI * (i - centre + half) / half)));
        }
        steps.push_back(strongestStep(window));
    }
    return steps;
}

std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

std::vector<std::size_t> boxesIn(const std::string& bytes, std::size_t from, std::size_t to,
                                 const std::string& type) {
    std::vector<std::size_t> found;
    for (std::size_t at = from; at + 8 <= to && get32(bytes, at) >= 8; at += get32(bytes, at))
        if (bytes.compare(at + 4, 4, type) == 0)
            found.push_back(at);
    return found;
}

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
    return get32(bytes, header + 20);
}

}  // namespace

std::vector<Edit> cuts(int count, double every, double seconds) {
    std::vector<Edit> edits;
    for (int i = 0; i < count; ++i)
        edits.push_back({seconds, i * every});
    return edits;
}

std::string withEdits(std::string bytes, int track, const std::vector<Edit>& edits) {
    const auto moov = topBox(bytes, "moov");
    const auto trak = boxesIn(bytes, moov + 8, moov + get32(bytes, moov), "trak")
                          .at(static_cast<std::size_t>(track));
    const auto edts = boxIn(bytes, trak, "edts");
    const auto elst = boxIn(bytes, edts, "elst");
    EXPECT_EQ(bytes[elst + 8], 0) << "a version 0 edit list";
    const auto movieScale = scaleOf(bytes, boxIn(bytes, moov, "mvhd"));
    const auto trackScale = scaleOf(bytes, boxIn(bytes, boxIn(bytes, trak, "mdia"), "mdhd"));
    std::uint32_t start = 0;  // the media time the first edit that plays media plays from
    for (std::uint32_t i = get32(bytes, elst + 12); i-- > 0;)
        if (get32(bytes, elst + 20 + 12 * i) != 0xFFFFFFFF)
            start = get32(bytes, elst + 20 + 12 * i);
    std::string entries;
    for (const auto& edit : edits) {
        std::string entry(12, '\0');
        put32(entry, 0, static_cast<std::uint32_t>(std::lround(edit.seconds * movieScale)));
        put32(entry, 4,
              edit.media < 0
                  ? 0xFFFFFFFF
                  : start + static_cast<std::uint32_t>(std::lround(edit.media * trackScale)));
        put32(entry, 8, static_cast<std::uint32_t>(std::lround(edit.rate * 0x10000)));
        entries += entry;
    }
    const auto size = get32(bytes, elst);
    const auto grown = static_cast<std::uint32_t>(16 + entries.size()) - size;
    for (auto box : {moov, trak, edts, elst})
        put32(bytes, box, get32(bytes, box) + grown);
    put32(bytes, elst + 12, static_cast<std::uint32_t>(edits.size()));
    bytes.replace(elst + 16, size - 16, entries);
    return bytes;
}

}  // namespace veltrin::testing
