// Speed and peak memory of probing a video and feeding its frames, as the encoder would get
// them, to a consumer that only counts them.
//
//   bench/video/video-feed [FILE]     (default: a 10 s 3840 × 2160 30 fps portrait clip made by
//                                     ffmpeg)
//
// The plan comes from the shipped rules beside the dev build's worker. Prints the probe's facts,
// the plan, the frames fed, wall-clock and processor seconds and the peak resident size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "../ProcessorTime.h"
#include "VeltrinCore/video/VideoPlanner.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinMedia/video/VideoFeed.h"
#include "VeltrinPlatform/files/FileContents.h"

using namespace veltrin;

namespace {

std::filesystem::path defaultClip() {
    auto folder = std::filesystem::path("build/bench");
    auto landscape = folder / "video-feed-landscape.mp4";
    auto clip = folder / "video-feed-portrait.mp4";
    if (!std::filesystem::exists(clip)) {
        std::string make =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=30:duration=10 -c:v "
            "libx264 -preset ultrafast -pix_fmt yuv420p -color_trc bt709 -color_primaries bt709 "
            "-colorspace bt709 " +
            landscape.string() + " && ffmpeg -v error -y -i " + landscape.string() +
            " -c copy -metadata:s:v:0 rotate=270 " + clip.string();
        if (std::system(make.c_str()) != 0)
            return {};
    }
    return clip;
}

}  // namespace

int main(int argc, char** argv) {
    // Movies are opened first by the dev build's trial helper, as the worker opens them.
    MovieTrial::tryWith("build/dev/root/Helpers/VeltrinMovieTrial");
    auto path = argc > 1 ? std::filesystem::path(argv[1]) : defaultClip();
    auto rules =
        VideoShare::loadRules("build/dev/root/Helpers/VeltrinWorker", std::nullopt, contentsOf);
    if (path.empty() || !rules) {
        std::fprintf(stderr, "video-feed: no clip or no rules\n");
        return 1;
    }
    auto wallStart = std::chrono::steady_clock::now();
    double processorStart = processorSeconds();
    auto source =
        VideoSource::open(path, static_cast<std::int64_t>(std::filesystem::file_size(path)));
    auto outcome = VideoPlanner::plan(source.probe, *rules, 600'000'000);
    if (auto* refusal = std::get_if<VideoRefusal>(&outcome)) {
        std::printf("refused: %s\n", sentence(*refusal));
        return 0;
    }
    const auto& plan = std::get<VideoPlan>(outcome);
    auto fed =
        VideoFeed::stream(source, plan, [](const std::uint8_t*, std::size_t) { return true; });
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("source %lldx%lld turned %lld, %.3f fps, %.1f s, colour %s\n",
                static_cast<long long>(source.probe.width),
                static_cast<long long>(source.probe.height),
                static_cast<long long>(source.probe.rotation.value_or(-1)), source.probe.fps,
                source.probe.durationSeconds, caseName(source.probe.colour));
    std::printf("plan %lldx%lld at %lld/%lld, level %s\n", static_cast<long long>(plan.width),
                static_cast<long long>(plan.height), static_cast<long long>(plan.fpsNumerator),
                static_cast<long long>(plan.fpsDenominator), plan.level.c_str());
    std::printf("fed %lld frames in %.2f s wall, %.2f s processor (%.1f frames/s), peak %ld MB\n",
                static_cast<long long>(fed.frames), wall, processorSeconds() - processorStart,
                static_cast<double>(fed.frames) / wall, usage.ru_maxrss / 1024);
    return 0;
}
