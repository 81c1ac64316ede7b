#pragma once

#include <cstdint>

#include "VeltrinCore/base/ByteSource.h"

// What the sample tables of a QuickTime or MP4 file claim, held against the file's own size
// before FFmpeg's demuxer opens it: the demuxer sizes a track's index by the samples its tables
// claim, so a few hundred bytes that claim a hundred million samples would cost it gigabytes.
// Reads only box headers, table counts, handler and grouping types, time scales, the entries of
// sample-to-chunk, time-to-sample, key frame and sample-size tables, composition offsets, sample
// groups and edit lists, and sample descriptions, through a small buffer, however large the
// file. Pure;
// nothing here throws.
namespace veltrin::SampleTables {

// Walks every box the demuxer reads as a list of boxes (movie, and a "hoov" or "free" box that
// starts like one, track, media, its information, sample table, user data, metadata, fragments,
// …) wherever it sits, down to 16 levels, and looks through each sample description table for
// the boxes the demuxer would read after a description's fields. A table counts for the track
// whose box holds it, wherever it sits there; tables outside any track count as a track of their
// own. False when:
// - a table ("stts", "ctts", "stsc", "stco", "co64", an "stsz" with a size per sample, "stz2",
//   "elst", sample groups "sbgp" and the descriptions of sync groups "sgpd", metadata keys
//   "keys") or a run of a fragment ("trun") lists more entries than its box has room for (or a
//   box too short for its count, or an "stz2" entry of a size it cannot have);
// - the samples the tables count need more bytes than the whole file has: each sample of an
//   "stsz" with one size for all its stated size, each sample of a run without sizes of its own
//   one byte at least (samples with a size each are held by their tables). In a sound track
//   whose time-to-sample table has one entry of one tick, the demuxer indexes the frames that
//   the sample-to-chunk table puts in the chunks instead: those count, 64 to a byte, the most
//   compressed sound packs. The handlers the demuxer reads in a track say its kind; a track
//   they leave unsure is counted both ways and the larger claim kept;
// - the tracks' indexes have more entries than the file has bytes, or one track's index, the
//   fragments' or the samples one table of composition offsets or sample groups lists (which
//   FFmpeg may expand a sample each) more than 2^23, which no movie's reach. A track's entries
//   are its samples (for single sound frames, its chunks and one for each 160 of their
//   frames), or, with an edit list ("elst"), what its edits past the empty ones that open it
//   cover from key frame to key frame (EditedIndex) when that is more; edits whose tables cannot
//   be followed are not counted, and what they cost is left to the memory ceiling FFmpeg opens
//   a movie under. The fragments' are the samples of their runs, and for each fragment that a
//   segment index ("sidx") lists or that a fragment box ("moof") starts, a record for every
//   track;
// - the tracks' edits would take FFmpeg more than 2^31 steps to find where each starts
//   (EditedIndex::searchSteps): with composition offsets it counts its way to each edit's start
//   from the track's first sample, so 65,536 edits over two million samples would hold it for
//   minutes, where no edited movie takes it seconds;
// - the tracks' edits would make FFmpeg's demuxer send decoders packets that take far longer to
//   decode than those they play, each weighed by its bytes and a picture also by its area
//   (TrackClaims::decodedBeyond), past what no real movie reaches (what decoding really costs
//   is counted while decoding, DecodingBudget): of several edit lists it follows the last that
//   holds an edit, and edits that cannot be followed are each taken to send the whole track, so
//   560 edits each playing the last of a group of 250 pictures with film grain, which would
//   take minutes to decode, do not fit, where a movie cut into a thousand pieces does;
// - the file holds a compressed movie box ("cmov"), whose tables cannot be seen, a track inside
//   a track, or boxes nested deeper than 16 levels;
// - the file has more than 2^25 boxes, each counted once, which no movie has.
// Bytes that are not a movie claim nothing: true.
bool fitTheFile(const ByteSource& movie);

// fitTheFile with each picture counted at `pictureArea` pixels where its description states
// less: a description may state a small picture over a stream its decoder finds far larger, and
// the decoder's work is the larger. Asked once a decoder has found the pictures' size.
bool fitDecodedAt(const ByteSource& movie, std::uint64_t pictureArea);

// How a file's tables stand: they fit; they claim more than the file can hold or FFmpeg can
// follow (any of fitTheFile's reasons but the decoders' work); their indexes outnumber the
// file's bytes because the entries their edits play do: edits that play the file's samples over
// and over, more pictures or pieces of sound than the file has bytes (1,000 edits replaying ten
// seconds of a flat 4K picture, 51 KB, play 250,000 pictures: 2 h 47 min); or they would fit
// but for edits that send decoders far more than they play.
enum class Fit { fits, overclaims, playsTooLong, decodesFarMore };
// fitDecodedAt's judgement of `movie`, with its reason (at `pictureArea` 0, fitTheFile's).
Fit judged(const ByteSource& movie, std::uint64_t pictureArea);

// The entries of the indexes FFmpeg's demuxer makes of the file as its tables claim them, counted
// as fitTheFile counts them: its tracks' and its fragments'. 0 for bytes that are not a movie.
std::uint64_t indexEntries(const ByteSource& movie);

}  // namespace veltrin::SampleTables
