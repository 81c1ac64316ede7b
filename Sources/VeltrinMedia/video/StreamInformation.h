#pragma once

#include "VeltrinCore/base/Clock.h"
#include "VeltrinMedia/video/FFmpegOwned.h"

// A movie's stream information, read as FFmpeg reads it (avformat_find_stream_info) but bounded.
// To find each stream's pixel format, and an H.264 stream's reorder delay, FFmpeg decodes a
// stream's pictures with decoders of its own until it has those, and reads on, decoding, while
// any stream still lacks something: a track of a codec it does not know keeps it reading 5 MB of
// packets, and edits that send pictures it decodes but never gives back keep its H.264 decoder
// decoding them all, none of it counted by DecodingBudget. So here its decoders of pictures
// decode key pictures alone (the first gives the pixel format and size; the reorder delay comes
// from the parameter sets), none larger than VideoDecoder::largestLevelPicture, and its reading
// stops once it has taken `mostSeconds` of the processor time of the thread that reads (FFmpeg
// weighs that before each packet, so it may pass it by one picture's decoding).
namespace veltrin::StreamInformation {

// The most processor time reading a movie's stream information may take. Real movies take a
// few hundredths of a second, the first key picture of 8K HEVC a few tenths
// (bench/video/movie-opening).
inline constexpr double mostSeconds = 4;

// Reads the stream information of `context`, a movie's demuxer holding its headers, within the
// bounds above, its processor time read on `processor` (threadProcessorClock, or a test's).
// False when FFmpeg fails. Throws VeltrinError with the sentence for edits that decode far more
// than they play once the reading has taken mostSeconds, and writes a line saying so to
// standard error (the log).
bool read(AVFormatContext* context, const Clock& processor);

}  // namespace veltrin::StreamInformation
