// Times reading an original whole for the digest of its content (SourceFacts::content, what
// the video worker does before it encodes and the application does to settle an original that
// moved) beside a plain read of the same file through the same 1 MiB pieces, which is the
// least any reading costs. Both read from the page cache: the file was just written.
//   source-content FOLDER [MEBIBYTES] [RUNS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VeltrinPlatform/files/SourceFacts.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void plainRead(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    while (read(descriptor, buffer.data(), buffer.size()) > 0) {
    }
    close(descriptor);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: source-content FOLDER [MEBIBYTES] [RUNS]\n");
        return 2;
    }
    const std::filesystem::path file = std::filesystem::path(argv[1]) / "original.bin";
    const long mebibytes = argc > 2 ? std::atol(argv[2]) : 1024;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> piece(1 << 20);
        for (long i = 0; i < mebibytes; ++i) {
            std::fill(piece.begin(), piece.end(), static_cast<char>(i));
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    double digest = 1e9;
    double plain = 1e9;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        const auto look = veltrin::SourceFacts::content(file);
        digest = std::min(digest, seconds(start));
        if (!look.digest)
            return 1;
        start = Clock::now();
        plainRead(file);
        plain = std::min(plain, seconds(start));
    }
    const double gibibytes = static_cast<double>(mebibytes) / 1024;
    std::printf("| %ld MiB | %.2f s (%.2f GiB/s) | %.2f s (%.2f GiB/s) | %.1f |\n", mebibytes,
                digest, gibibytes / digest, plain, gibibytes / plain, digest / plain);
    std::filesystem::remove(file);
    return 0;
}
