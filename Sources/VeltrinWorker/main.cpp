/*
 * Passes the command-line words after the program name to workerMain; a standard exception
 * escaping it becomes a line on standard error and exit status 1.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "VeltrinWorker/job/WorkerMain.h"

int main(int argc, char** argv) {
    try {
        veltrin::workerMain(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
