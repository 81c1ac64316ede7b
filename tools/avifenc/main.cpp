// avifenc: translates the newer avifenc command line for libavif 0.11's avifenc in the same
// folder (avifenc-debian) and replaces itself with it, so the encoder's exit status and
// messages are the run's own. Exits 1 with one line on standard error when the arguments are
// not understood, when --no-overwrite finds the output already there, or when the encoder
// cannot start.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "AvifencArguments.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/processes/ProgramFolder.h"

int main(int argc, char** argv) {
    using namespace veltrin;
    std::vector<std::string> olderArguments;
    try {
        auto arguments = AvifencArguments::parse(std::vector<std::string>(argv + 1, argv + argc));
        if (arguments.noOverwrite && std::filesystem::exists(arguments.output))
            throw std::invalid_argument("The output file " + arguments.output + " already exists.");
        olderArguments = arguments.olderArguments();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "avifenc: %s\n", error.what());
        return 1;
    }
    const auto encoder = programFolder() / "avifenc-debian";
    PosixProcessRunner::shared().replaceThisProcess(encoder, olderArguments);
    std::fprintf(stderr, "avifenc: could not start %s: %s\n", encoder.c_str(),
                 std::strerror(errno));
    return 1;
}
