// What decoding an edited movie's pictures costs, beside FFmpeg decoding its file once: each
// file's pictures decoded as every program decodes them (VideoDecoder, on one thread), then
// FFmpeg's command line decoding the file's picture track once in its order (its edits ignored),
// on one thread, in the same minute. Run it pinned to one core (taskset -c N).
//
//   bench/video/decode-once FILE...
//
// Prints per file the packets decoded, the pictures played, the processor seconds of each and
// their ratio, or the sentence that stopped the decoding.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "../ProcessorTime.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinMedia/video/VideoSource.h"

using namespace veltrin;

namespace {

double childrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor seconds FFmpeg's command line takes to decode `file`'s first picture track once.
double oncePass(const std::filesystem::path& file) {
    const std::string command = "ffmpeg -v error -threads 1 -ignore_editlist 1 -i '" +
                                file.string() + "' -map 0:v:0 -f null -";
    const double before = childrenSeconds();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "ffmpeg could not decode %s\n", file.c_str());
    return childrenSeconds() - before;
}

void measure(const std::filesystem::path& file) {
    const double start = processorSeconds();
    std::int64_t packets = 0;
    int played = 0;
    std::string ending = "decoded";
    try {
        const auto source =
            VideoSource::open(file, static_cast<std::int64_t>(std::filesystem::file_size(file)));
        VideoDecoder decoder(source, 0, 1);
        double seconds = 0;
        try {
            while (decoder.next(seconds))
                ++played;
        } catch (const std::exception& stopped) {
            ending = stopped.what();
        }
        packets = decoder.packetsDecoded();
    } catch (const std::exception& refused) {
        ending = refused.what();
    }
    const double ours = processorSeconds() - start;
    const double ffmpeg = oncePass(file);
    std::printf("%-48s %6lld packets %5d played  %7.2f s  ffmpeg once %7.2f s  ratio %.2f  %s\n",
                file.filename().c_str(), static_cast<long long>(packets), played, ours, ffmpeg,
                ffmpeg > 0 ? ours / ffmpeg : 0, ending.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Movies are opened first by the dev build's trial helper, as the programs open them.
    MovieTrial::tryWith("build/dev/root/Helpers/VeltrinMovieTrial");
    for (int i = 1; i < argc; ++i)
        measure(argv[i]);
}
