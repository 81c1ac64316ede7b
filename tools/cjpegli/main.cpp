// cjpegli: translates the jpegli encoder's command line for mozjpeg's cjpeg in the same folder
// and replaces itself with it, so cjpeg's exit status and messages are the run's own. Exits 1
// with one line on standard error when the arguments are not understood or cjpeg cannot start.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "CjpegliArguments.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/processes/ProgramFolder.h"

int main(int argc, char** argv) {
    using namespace veltrin;
    std::vector<std::string> cjpegArguments;
    try {
        cjpegArguments = CjpegliArguments::parse(std::vector<std::string>(argv + 1, argv + argc))
                             .cjpegArguments();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cjpegli: %s\n", error.what());
        return 1;
    }
    const auto cjpeg = programFolder() / "cjpeg";
    PosixProcessRunner::shared().replaceThisProcess(cjpeg, cjpegArguments);
    std::fprintf(stderr, "cjpegli: could not start %s: %s\n", cjpeg.c_str(), std::strerror(errno));
    return 1;
}
