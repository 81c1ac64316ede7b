// Plays a running application instance for the scratch-root tests: claims a root in the folder
// given as its argument, prints the root's path and waits until it is killed.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "Veltrin/engine/ScratchRoots.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    try {
        const auto root = veltrin::ScratchRoots::create(argv[1]);
        std::printf("%s\n", root.c_str());
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    for (;;)
        pause();
}
