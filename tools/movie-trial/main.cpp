#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "AllocationFailures.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinPlatform/processes/HelperLimits.h"

// VeltrinMovieTrial <file> [<parent>]: opens a movie as the worker and the application would
// (MovieTrial), held whole to the ceiling of opening it and to the helpers' processor time, so
// that a file whose boxes would make FFmpeg allocate without end or work for minutes ends only
// this program. Writes which file it opened to standard output. Given the process id of the
// parent that waits for its answer, it ends with that parent, and at once when the parent has
// ended already. Exit 0 when the movie opened without an allocation failing,
// MovieTrial::decodesFarMoreStatus when its tables were refused for edits that decode far more
// than they play, MovieTrial::playsTooLongStatus for edits that play its samples over and over,
// 1 otherwise.
namespace {

// The process id `text` names; 0 when it names none.
pid_t processID(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && number > 0 && number == pid_t(number)
               ? static_cast<pid_t>(number)
               : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const pid_t parent = argc == 3 ? processID(argv[2]) : 0;
    if ((argc != 2 && argc != 3) || (argc == 3 && parent == 0)) {
        std::fprintf(stderr, "usage: VeltrinMovieTrial <file> [<parent process id>]\n");
        return 2;
    }
    if (parent != 0 && !veltrin::endWithParent(parent))
        return 1;
    veltrin::limitHelperProcess();
    std::optional<std::string> opened;
    try {
        opened = veltrin::MovieTrial::tryHere(argv[1]);
    } catch (const veltrin::VeltrinError& error) {
        return error.sentence() == veltrin::Refusals::videoTooLong
                   ? veltrin::MovieTrial::playsTooLongStatus
                   : veltrin::MovieTrial::decodesFarMoreStatus;
    }
    if (!opened || veltrin::AllocationFailures::any())
        return 1;
    return std::fputs(opened->c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
