#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace veltrin::testing {

// One finished run of a program.
struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not exit
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
    double wallSeconds = 0;
    double processorSeconds = 0;          // user and system time of the program
    std::uint64_t peakResidentBytes = 0;  // the most memory the program held at once (ru_maxrss)
};

// Runs `arguments` (the program's path first; the PATH is not searched) with its output streams
// caught in files of `folder`, and waits for it.
ProgramRun runProgram(const std::filesystem::path& folder, std::vector<std::string> arguments);

// The same with its output streams read through pipes, for a program that may write no file
// (the row-picture and sizing helpers), in a process group of its own as the application starts
// a worker.
ProgramRun runPiped(std::vector<std::string> arguments);

}  // namespace veltrin::testing
