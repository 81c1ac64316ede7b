// ssimulacra2 [--threads N] <reference> <distorted>: prints the SSIMULACRA 2 score of the
// distorted image as one decimal number and exits 0, or prints one sentence on standard error and
// exits 1. It computes on N threads (at least 1), by default on every processor it may run on.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "ssimulacra2/JudgeRun.h"
#include "ssimulacra2/ParallelFor.h"
#include "ssimulacra2/PixelImage.h"
#include "ssimulacra2/Ssimulacra2.h"

namespace {

// The number a whole argument spells, when it is a whole number of at least 1.
bool threadCount(const char* text, unsigned& threads) {
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, threads);
    return error == std::errc() && stop == end && threads >= 1;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 0;
    if (argc == 5 && std::strcmp(argv[1], "--threads") == 0 && threadCount(argv[2], threads)) {
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fputs("Usage: ssimulacra2 [--threads N] <reference> <distorted>\n", stderr);
        return 2;
    }
    using namespace veltrin::ssimulacra2;
    if (threads > 0) {
        setParallelThreads(threads);
    }
    return runJudge("ssimulacra2", [&] {
        const double score = ssimulacra2(readPixelImage(argv[1]), readPixelImage(argv[2]));
        // to_chars is locale-free: the worker parses this line as a plain decimal number.
        char text[64];
        const auto end =
            std::to_chars(text, text + sizeof text - 1, score, std::chars_format::fixed, 8);
        *end.ptr = '\0';
        std::printf("%s\n", text);
    });
}
