#pragma once

#include <cstdint>
#include <functional>

#include "VeltrinCore/video/VideoPlan.h"
#include "VeltrinMedia/video/VideoSource.h"

// Decodes a source's pictures and hands them on as the encoder's frames: upright, at the
// plan's size and on the plan's constant-rate grid, each decoded picture converted once
// however many slots repeat it. Runs on the calling thread.
namespace veltrin::VideoFeed {

// Receives one frame of width × height × 3 ÷ 2 bytes (planar 4:2:0) and answers whether to go
// on; a frame it declines is not counted.
using Consume = std::function<bool(const std::uint8_t* frame, std::size_t bytes)>;

struct Fed {
    std::int64_t frames;  // frames the consumer took
    double start;         // time of the first picture on the original's timeline; 0 without one
};

// Feeds the whole picture track. Throws VeltrinError: the tilted sentence for a source
// without a plain rotation, the broken-timing sentence for a picture without a finite time or
// one that would fill more than 120 s or overrun the stream's slot cap, for a track whose
// sample times are spaced implausibly and for times that collapse most pictures into one
// instant (see FrameGrid), and the no-picture
// sentence for any read or conversion failure (a picture that changes size midway among them)
// and a decoding failure that is damage (see VideoDecoder). A consumer that declines ends the
// stream without an error.
Fed stream(const VideoSource& source, const VideoPlan& plan, const Consume& consume);

}  // namespace veltrin::VideoFeed
