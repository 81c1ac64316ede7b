#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace veltrin::testing {

// Makes a short clip with the ffmpeg command-line tool: `inputs` are its input arguments (lavfi
// sources), `options` its output options. Fails the test when ffmpeg does.
std::filesystem::path makeClip(const std::filesystem::path& path,
                               const std::vector<std::string>& inputs,
                               const std::vector<std::string>& options);

// A copy of `clip` at `path` whose display matrix turns the picture `degrees` clockwise (90,
// 180 or 270), the way a phone marks a portrait video.
std::filesystem::path turnedClip(const std::filesystem::path& path,
                                 const std::filesystem::path& clip, int degrees);

// A copy of `clip` at `path` fragmented at every picture, its streams copied as they are. Of such
// a copy of a clip with B-frames FFmpeg reads an average frame rate far from the pictures' own
// (3600/7 for 30 fps).
std::filesystem::path fragmentedAtEveryPicture(const std::filesystem::path& path,
                                               const std::filesystem::path& clip);

// The standard output of a shell command line (the test's own, fixed text).
std::string outputOf(const std::string& commandLine);

// `list` followed by `more`.
std::vector<std::string> joined(std::vector<std::string> list,
                                const std::vector<std::string>& more);
// Output options of a quick 8-bit H.264 encode without colour tags.
const std::vector<std::string>& untaggedH264();
// The same with BT.709 colour tags, which pictures under 720 lines need to count as BT.709.
std::vector<std::string> bt709H264();

// The lavfi input of a moving test picture of `size` ("WxH") at `rate` for `seconds`.
std::vector<std::string> testPicture(const std::string& size, int rate, double seconds);
// The lavfi input of a tone in the given channel layout ("stereo", "5.1") for `seconds`.
std::vector<std::string> tone(const std::string& layout, double seconds);
// The lavfi input of `seconds` of white noise, mono at 48 kHz, the same for the same `seed`:
// where a copy plays its source's sound can be told to a fraction of a millisecond from it.
std::vector<std::string> noise(double seconds, int seed = 1);

// Where a copy plays its source's sound at one moment: seconds late (negative: early), and how
// alike the two are there (normalised correlation; near 1 for the same sound, even encoded
// again, near 0 for unrelated sound or silence).
struct SoundOffset {
    double late = 0;
    double likeness = 0;
    bool silent = false;  // neither plays sound there: nothing to tell
};

// The offset of the first sound of `copy` against that of `source` at each of `moments`
// (seconds on the copy's timeline; the source's `from` seconds later), as FFmpeg plays both at
// their times (what edit lists leave out left out, gaps silent): the stretch of `length`
// seconds of the copy from each moment, cross-correlated at 8 kHz with the source's within
// 0.1 s either way. An offset of more than 0.1 s shows as a low likeness. Of offsets that
// match about as well (a sound that repeats itself), the least is taken.
std::vector<SoundOffset> soundOffsets(const std::filesystem::path& source, double from,
                                      const std::filesystem::path& copy,
                                      const std::vector<double>& moments, double length = 0.1);

// Fails the test where a copy's sound is more than `most` seconds off its source's at one of
// `moments` (see soundOffsets), or unlike it there, unless neither plays sound there.
void expectInStep(const std::filesystem::path& source, double from,
                  const std::filesystem::path& copy, const std::vector<double>& moments,
                  double length = 0.1, double most = 0.002);

// The big-endian 32-bit number at `at` of a movie's `bytes`, and the same written there.
std::uint32_t get32(const std::string& bytes, std::size_t at);
void put32(std::string& bytes, std::size_t at, std::uint32_t value);
// Where the boxes of `type` directly inside [from, to) of `bytes` start.
std::vector<std::size_t> boxesIn(const std::string& bytes, std::size_t from, std::size_t to,
                                 const std::string& type);
// Where the first box of `type` directly inside the box at `parent` starts, and the first of the
// file's top level; fails the test and gives `parent` (0) when there is none.
std::size_t boxIn(const std::string& bytes, std::size_t parent, const std::string& type);
std::size_t topBox(const std::string& bytes, const std::string& type);

// One entry of an edit list: `seconds` of the movie's timeline playing the track's media from
// `media` seconds after the media time its first edit plays now, or nothing (an empty edit)
// when `media` is negative, at `rate` times normal speed (0 holds the picture at `media`).
struct Edit {
    double seconds;
    double media;
    double rate = 1;
};
// An editor's cuts: `count` edits of `seconds` each, one every `every` seconds of the media.
std::vector<Edit> cuts(int count, double every, double seconds);
// `bytes` of a movie whose index follows its media data (or whose fragments place their data
// from where each starts), with the version 0 edit list of its track `track` (0 for the first)
// replaced by `edits`, or given them when it has none. No chunk offset moves.
std::string withEdits(std::string bytes, int track, const std::vector<Edit>& edits);

// A clip of five frames with the aspect of 1920 × 1080, as the comparison's tests play: with a
// stereo tone for an original, without sound for a share copy.
std::filesystem::path comparedClip(const std::filesystem::path& path, bool withSound);

}  // namespace veltrin::testing
