#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What a movie's edit lists say about speed, and its sample tables about time, which FFmpeg
// does not expose (it makes up for a broken time scale and cuts what its edits leave out):
// read from the bytes of the "moov" box. Pure; nothing here throws.
namespace veltrin::MovieEdits {

// True when the edit list of the track with `trackID` has an entry that plays media (not an
// empty edit) at a rate more than 1 % off normal speed: a slow-motion or sped-up clip. A
// freeze-frame edit (rate 0) holds a picture rather than playing it at a speed, and is none.
// `moov` holds the whole "moov" box, header included; a track without an edit list, or boxes
// that cannot be read, give false.
bool hasScaledTime(std::span<const std::uint8_t> moov, std::uint32_t trackID);

// A stretch of a track's timeline, in seconds.
struct Stretch {
    double start;
    double seconds;
};
// The stretches in which the freeze-frame edits of the track with `trackID` hold the picture
// at their media time, on the track's timeline as FFmpeg's demuxer lays its edits out: one
// after another from 0, empty edits included, each edit's length rounded to the media's time
// scale. FFmpeg plays such an edit at normal speed instead. None when the track has no such
// edit or its boxes cannot be read.
std::vector<Stretch> heldStretches(std::span<const std::uint8_t> moov, std::uint32_t trackID);

// The mean time one sample of the track with `trackID` lasts by its own sample table (its
// media header's time scale and its sample durations), in seconds: NaN when the time scale is
// 0 or past 2^31 - 1, which no valid file has; nothing when the track has fewer than two
// samples or its boxes cannot be read.
std::optional<double> meanSampleSeconds(std::span<const std::uint8_t> moov, std::uint32_t trackID);

// How long the edits of the track with `trackID` play, in seconds: the track's timeline as
// FFmpeg's demuxer lays its edits out (heldStretches), from where the first edit that plays
// media begins to where the last picture any edit plays ends: an edit runs out where the
// track's samples do (by its time-to-sample table) and one that begins past them plays nothing,
// a freeze-frame edit holds its picture to its end. Where edits play parts of the media again
// this is longer than the media, and the demuxer states the media's length instead. Nothing when
// the track has no edit that plays media or its boxes cannot be read.
std::optional<double> editedSeconds(std::span<const std::uint8_t> moov, std::uint32_t trackID);

// Where on the movie's timeline the edits of the track with `trackID` after its first begin, in
// seconds (of the movie header's time scale): the joins between the pieces the track plays.
// Empty when the track has no edit list or its boxes cannot be read; at most `most` of them.
std::vector<double> editStarts(std::span<const std::uint8_t> moov, std::uint32_t trackID,
                               std::size_t most);

// Where each sample of the track with `trackID` starts in the file, in the track's order, as
// its chunk offsets, sample-to-chunk and sample size tables place it (FFmpeg's demuxer gives a
// sample's packet this position). Nothing when the tables cannot be read, a chunk would hold
// no samples or the tables list more than `most` samples.
std::optional<std::vector<std::uint64_t>> sampleStarts(std::span<const std::uint8_t> moov,
                                                       std::uint32_t trackID, std::uint64_t most);

// When each sample of the track with `trackID` is presented, in the track's order and its media
// time scale: its decoding time from the time-to-sample table plus its composition offset (read
// signed, as FFmpeg reads it). Their order is the order a decoder hands the pictures out in.
// Nothing when the tables cannot be read or list more than `most` samples.
std::optional<std::vector<std::int64_t>> compositionTimes(std::span<const std::uint8_t> moov,
                                                          std::uint32_t trackID,
                                                          std::uint64_t most);

// True when the movie goes on in fragments (its "moov" box holds an "mvex" box).
bool isFragmented(std::span<const std::uint8_t> moov);

// Bytes to write over part of a "moov" box.
struct Overwrite {
    std::size_t at = 0;  // from the box's first byte
    std::vector<std::uint8_t> bytes;
};

// What makes the sound track of `moov` (its handler is "soun") play nothing for
// `delaySeconds`, then its media from `skipSeconds` in until where it ends now, when its edit
// list is the pair FFmpeg's muxer writes for sound that starts late: an empty edit, then the
// media from its start, which would play the samples written only to prime the decoder.
// Nothing when the movie has no such track or its edit list has another form.
std::optional<Overwrite> delayedSound(std::span<const std::uint8_t> moov, double delaySeconds,
                                      double skipSeconds);

}  // namespace veltrin::MovieEdits
