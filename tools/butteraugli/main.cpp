// butteraugli_main <reference> <distorted> [--threads N]: prints the butteraugli distance of the
// distorted image as the first line ("%.10f") and its 3-norm as the second ("3-norm: %f"), and
// exits 0; or prints one sentence on standard error and exits 1. Runs on N threads, by default
// one per processor the process may run on.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "butteraugli/Butteraugli.h"
#include "ssimulacra2/JudgeRun.h"
#include "ssimulacra2/ParallelFor.h"
#include "ssimulacra2/PixelImage.h"

namespace {

constexpr const char* kUsage = "Usage: butteraugli_main <reference> <distorted> [--threads N]\n";

std::optional<unsigned> threadCount(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1024) {
        return std::nullopt;
    }
    return unsigned(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--threads") == 0)) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (argc == 5) {
        const auto threads = threadCount(argv[4]);
        if (!threads) {
            std::fprintf(stderr,
                         "butteraugli_main: --threads takes a whole number from 1 to "
                         "1024, not \"%s\".\n",
                         argv[4]);
            return 1;
        }
        veltrin::ssimulacra2::setParallelThreads(*threads);
    }
    using namespace veltrin;
    return ssimulacra2::runJudge("butteraugli_main", [&] {
        const auto report = butteraugli::butteraugli(ssimulacra2::readPixelImage(argv[1]),
                                                     ssimulacra2::readPixelImage(argv[2]));
        // The report is parsed as plain decimals: keep the C locale's point.
        std::setlocale(LC_NUMERIC, "C");
        std::printf("%.10f\n3-norm: %f\n", double(report.distance), report.norm3);
    });
}
