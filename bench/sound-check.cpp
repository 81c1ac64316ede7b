// What proving a video copy's sound costs: the comparison of the copy's sound with its source's,
// as FFmpeg plays both, that the worker runs before it publishes a copy.
//
//   bench/sound-check COPY SOURCE [VIDEO-START [GAIN]]
//
// Prints one line of tab-separated fields: the comparison's wall-clock and processor seconds,
// the process's peak resident size in MB, what the comparison found, and for each of its rules
// the figure furthest toward failing that it measured ("level_db=1.3;band_level_db=2.8;…"), and
// in the same form each rule's limit, past which it finds a copy amiss (lag_ms: an AAC frame's,
// how far a copy's sound may play off the source's; a copy in another codec gets its own frame).
// The source is heard at GAIN, by default the gain the worker mixes a copy of it at, encoded anew
// as the dev build's rules say (a 5.1 source's copy is lowered where its stereo mix would pass full
// scale); 1 for a copy that FFmpeg mixes as it mixes the source (a 5.1 copy of a 5.1 source).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ProcessorTime.h"
#include "VeltrinCore/sound/AudioChoice.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinMedia/sound/CopyGain.h"
#include "VeltrinMedia/sound/SoundComparison.h"
#include "VeltrinMedia/video/MovieMux.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VeltrinPlatform/files/FileContents.h"

using namespace veltrin;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sound-check COPY SOURCE [VIDEO-START [GAIN]]\n");
        return 2;
    }
    const std::filesystem::path copy = argv[1];
    const std::filesystem::path source = argv[2];
    const double videoStart = argc > 3 ? std::stod(argv[3]) : 0;
    // Movies open as in the worker: tried first by the dev build's trial helper, beside which
    // this program is built (build/bench).
    const auto built = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    MovieTrial::tryWith(built / "dev/root/Helpers/VeltrinMovieTrial");
    const auto opened = VideoSource::open(source, 1);
    if (!opened.audioStream) {
        std::fprintf(stderr, "sound-check: the source has no sound\n");
        return 1;
    }
    const auto rules =
        VideoShare::loadRules(built / "dev/root/Helpers/VeltrinWorker", std::nullopt, contentsOf);
    if (!rules) {
        std::fprintf(stderr, "sound-check: the dev build has no valid video rules\n");
        return 1;
    }
    const auto choice =
        AudioChoice::decide(opened.probe, rules->audio, MovieMux::sampleRate(opened));
    const double seconds = std::max(opened.probe.durationSeconds, opened.soundEnd - videoStart) +
                           VideoShare::soundOverrun;
    const double gain =
        argc > 4 ? std::stod(argv[4])
                 : CopyGain::of(source, *opened.audioStream, choice, videoStart, seconds);
    const auto wallStart = std::chrono::steady_clock::now();
    const double processorStart = processorSeconds();
    const auto finding =
        SoundComparison::compare(copy, source, *opened.audioStream, videoStart, gain);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    constexpr double aacFrameSeconds = 1024.0 / 48000;
    std::printf("%.2f\t%.2f\t%ld\t%s\t%s\t%s\n", wall, processorSeconds() - processorStart,
                usage.ru_maxrss / 1024, finding.description().c_str(),
                finding.figures.text().c_str(),
                SoundComparison::Figures::limits(aacFrameSeconds).text().c_str());
    return finding.inStep ? 0 : 1;
}
