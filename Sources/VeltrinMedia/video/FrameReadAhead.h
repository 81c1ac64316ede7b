#pragma once

#include <cstddef>

#include "VeltrinCore/video/VideoPlan.h"
#include "VeltrinMedia/video/VideoFeed.h"
#include "VeltrinMedia/video/VideoSource.h"

// VideoFeed's stream with the decoding and converting on a thread of its own, up to `depth`
// frames ahead of the consumer. The consumer still runs on the calling thread, one frame at a
// time and in order, and gets exactly the frames VideoFeed::stream would hand it: while it
// waits for a slow encoder to take a frame, the next ones are being decoded, and while a
// picture is being decoded, the encoder is already taking the frames before it.
namespace veltrin::FrameReadAhead {

// Frames held at once besides the one being converted: a few, so that a frame of 1280 × 720
// (1.4 MB) costs the worker about 6 MB.
inline constexpr std::size_t standardDepth = 4;

// As VideoFeed::stream: the frames the consumer took and the stream's start. A consumer that
// declines ends the stream without an error; the feeding's errors are thrown on the calling
// thread as they stand, after its thread has ended, and the frames decoded before them are
// not handed on. Nothing of the decoding outlives the call.
VideoFeed::Fed stream(const VideoSource& source, const VideoPlan& plan,
                      const VideoFeed::Consume& consume, std::size_t depth = standardDepth);

}  // namespace veltrin::FrameReadAhead
