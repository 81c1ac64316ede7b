// How fast a preview player's thread turns a file's pictures into frames for the screen:
// decoding, then RGBA in the picture's own matrix and range, or tone-mapped to SDR for HLG and
// PQ. Upright turning and painting are not counted.
//
//   bench/video/player-frames [FILE...]   (default: 2 s at 30 fps of ffmpeg's test picture,
//                                          1920 × 1080 and 3840 × 2160, each as BT.709, HLG and
//                                          PQ 10-bit H.264)
//
// Prints per file the frames, wall-clock and processor seconds and frames per second; a player
// keeps up with a 30 fps file only above 30.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "../ProcessorTime.h"
#include "VeltrinMedia/colour/RGBAConverter.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinMedia/video/VideoSource.h"

using namespace veltrin;

namespace {

std::filesystem::path clip(const std::string& size, const std::string& name,
                           const std::string& colour) {
    auto path = std::filesystem::path("build/bench") / ("player-frames-" + name + ".mp4");
    if (!std::filesystem::exists(path)) {
        std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                           ":rate=30:duration=2 -c:v libx264 -preset ultrafast " + colour + " " +
                           path.string();
        if (std::system(make.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not make %s\n", path.c_str());
    }
    return path;
}

std::vector<std::filesystem::path> defaultClips() {
    const std::string sdr =
        "-pix_fmt yuv420p -color_trc bt709 -color_primaries bt709 "
        "-colorspace bt709";
    const std::string hdr =
        "-pix_fmt yuv420p10le -color_primaries bt2020 -colorspace bt2020nc "
        "-color_trc ";
    std::vector<std::filesystem::path> clips;
    for (auto [size, name] : {std::pair{"1920x1080", "1080p"}, std::pair{"3840x2160", "4k"}}) {
        clips.push_back(clip(size, std::string(name) + "-sdr", sdr));
        clips.push_back(clip(size, std::string(name) + "-hlg", hdr + "arib-std-b67"));
        clips.push_back(clip(size, std::string(name) + "-pq", hdr + "smpte2084"));
    }
    return clips;
}

void measure(const std::filesystem::path& file) {
    auto source =
        VideoSource::open(file, static_cast<std::int64_t>(std::filesystem::file_size(file)));
    VideoDecoder decoder(source);
    RGBAConverter converter;
    auto wallStart = std::chrono::steady_clock::now();
    double processorStart = processorSeconds();
    int frames = 0;
    double seconds = 0;
    while (const AVFrame* picture = decoder.next(seconds)) {
        converter.convert(picture);
        ++frames;
    }
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("%-40s %4d frames  %6.2f s wall  %6.2f s processor  %6.1f frames/s\n",
                file.filename().c_str(), frames, wall, processorSeconds() - processorStart,
                frames / wall);
}

}  // namespace

int main(int argc, char** argv) {
    // Movies are opened first by the dev build's trial helper, as the application opens them.
    MovieTrial::tryWith("build/dev/root/Helpers/VeltrinMovieTrial");
    std::filesystem::create_directories("build/bench");
    std::vector<std::filesystem::path> files(argv + 1, argv + argc);
    if (files.empty())
        files = defaultClips();
    for (const auto& file : files) {
        try {
            measure(file);
        } catch (const std::exception& refused) {
            std::printf("%-40s %s\n", file.filename().c_str(), refused.what());
        }
    }
}
