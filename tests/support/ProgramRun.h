#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veltrin::testing {

// One finished run of a program.
struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not exit
    std::string out;
    std::string err;
    double wallSeconds = 0;
    double processorSeconds = 0;  // user and system time of the program
};

// Runs `arguments` (the program's path first; the PATH is not searched) with its output streams
// caught in files of `folder`, and waits for it.
ProgramRun runProgram(const std::filesystem::path& folder, std::vector<std::string> arguments);

}  // namespace veltrin::testing
