#pragma once

#include "VeltrinCore/base/ByteSource.h"

// What the sample tables of a QuickTime or MP4 file claim, held against the file's own size
// before a demuxer opens it: a demuxer sizes its index by the samples the tables claim, so a few
// hundred bytes that claim a hundred million samples would cost it gigabytes. Reads only box
// headers and table counts, through a small buffer, however large the file. Pure; nothing here
// throws.
namespace veltrin::SampleTables {

// False when a table claims more than the file can hold:
// - a table of a track ("stts", "ctts", "stsc", "stco", "co64", an "stsz" with a size per
//   sample, "stz2") or a run of a fragment ("trun") lists more entries than its box has room for
//   (or a box too short for its count, or an "stz2" entry of a size it cannot have);
// - the samples the tables count need more bytes than the whole file has: each sample of an
//   "stsz" with one size for all its stated size, each sample of a run without sizes of its own
//   one byte at least (samples with a size each are held by their tables); a QuickTime sound
//   track whose samples are single frames of one tick each (size 1, one time-to-sample entry)
//   counts frames of compressed sound, which packs up to 64 frames in a byte;
// - the file has more than 2^25 boxes, which no movie has.
// Bytes that are not a movie (no "moov" or "moof" box) claim nothing: true.
bool fitTheFile(const ByteSource& movie);

}  // namespace veltrin::SampleTables
