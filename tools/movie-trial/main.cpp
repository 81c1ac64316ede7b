#include <cstdio>

#include "AllocationFailures.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinPlatform/processes/HelperLimits.h"

// VeltrinMovieTrial <file>: opens a movie as the worker and the application would (MovieTrial),
// held whole to the ceiling of opening it and to the helpers' processor time, so
// that a file whose boxes would make FFmpeg allocate without end or work for minutes ends only
// this program. Writes which file it opened to standard output. Exit 0 when the movie opened
// without an allocation failing, 1 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: VeltrinMovieTrial <file>\n");
        return 2;
    }
    veltrin::limitHelperProcess();
    const auto opened = veltrin::MovieTrial::tryHere(argv[1]);
    if (!opened || veltrin::AllocationFailures::any())
        return 1;
    return std::fputs(opened->c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
