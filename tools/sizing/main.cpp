#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "VeltrinCore/domain/SourceKind.h"
#include "VeltrinCore/queue/WorkEstimate.h"
#include "VeltrinMedia/image/ImagePixels.h"
#include "VeltrinMedia/pdf/PDFPageCount.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinMedia/video/VideoHeader.h"
#include "VeltrinPlatform/processes/HelperLimits.h"

// VeltrinSizing <file>: how much work an added file is, measured from its header so the
// application can turn it into expected seconds: an image's pixels, a PDF's pages, a video's
// duration, frame size and rate, by the kind its name says. Written to standard output as one
// line (WorkEstimate::line). Never decodes and never writes a file. The application runs it
// instead of reading headers in its own process, so a file whose header claims gigabytes can
// only end this program. Exit 0 with a line, 1 without.
namespace {

using namespace veltrin;

std::optional<WorkEstimate::Size> measured(const std::string& name, const std::string& path) {
    switch (SourceKind::classify(name, std::nullopt).kind) {
        case SourceKind::Case::pdf:
            if (auto pages = pdfPageCount(path))
                return WorkEstimate::PDF{*pages};
            return std::nullopt;
        case SourceKind::Case::video:
            // Held to the ceiling of opening it from here on, for what a movie's boxes make
            // FFmpeg build; nothing else lives in this helper, so it opens the movie itself.
            MovieTrial::openHere(path);
            if (auto header = VideoHeader::read(path))
                return WorkEstimate::Video{header->seconds, header->width, header->height,
                                           header->fps};
            return std::nullopt;
        default:
            if (auto pixels = imagePixels(path))
                return WorkEstimate::Image{*pixels};
            return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: VeltrinSizing <file>\n");
        return 2;
    }
    limitHelperProcess();
    const std::string file = argv[1];
    // Opened without waiting on a pipe and checked on that descriptor, which the readers then
    // read through: a file swapped for a pipe or a device meanwhile is never opened.
    const int descriptor = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat facts {};
    if (descriptor < 0 || fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode))
        return 1;
    const auto name = std::filesystem::path(file).filename().string();
    try {
        const auto size = measured(name, "/proc/self/fd/" + std::to_string(descriptor));
        if (!size)
            return 1;
        const auto line = WorkEstimate::line(*size);
        return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                       std::fflush(stdout) == 0
                   ? 0
                   : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "VeltrinSizing: %s\n", error.what());
        return 1;
    }
}
