#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/video/VideoPlan.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VeltrinWorker/video/EncodeContext.h"

// Finding the pinned encoder and running one pass of it over a source's frames.
namespace veltrin::X264Run {

// The encoder to use: "x264" in `workerFolder` when it is pinned, else `fromEnvironment`
// (VELTRIN_X264) when that is pinned; nothing when neither is.
std::optional<std::filesystem::path> pinned(const std::filesystem::path& workerFolder,
                                            const char* fromEnvironment);

// The most bytes the encoder's output file may reach.
struct OutputLimit {
    std::filesystem::path file;
    std::int64_t bytes;
};

struct Pass {
    std::int64_t frames;  // frame records fed
    double cpuSeconds;    // the encoder's user plus system time
    double start;         // the stream's start on the original's timeline; 0 without a frame
};

// Runs `program` with `arguments` (one of X264Arguments' lists) and feeds it the source's
// frames on the plan's grid, reporting the share of the pass done (0...1) to `progress` at
// most every 0.4 s and 1 at the end. The caller ignores SIGPIPE. Throws VeltrinError: the
// stalled sentence when the encoder showed no life for too long, the feeding's own sentences,
// and through EncodeFailure (line 170, after an "x264 exited …" log line) when the encoder
// failed or took no frame, or (after an "x264 loaded …" line) when the dynamic loader gave it
// another libx264 than the pinned file, as its mappings show once every frame is fed. With
// `limit`, the output's size is looked at with each progress report and at the end: once it
// is past the limit, no more frames are fed and the pass throws the too-long sentence. No
// encoder process outlives the call.
Pass pass(const VideoSource& source, const VideoPlan& plan, const std::filesystem::path& program,
          const std::vector<std::string>& arguments, const std::function<void(double)>& progress,
          const EncodeContext& context, const std::optional<OutputLimit>& limit = std::nullopt);

}  // namespace veltrin::X264Run
