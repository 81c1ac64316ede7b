#pragma once

#include <string>
#include <vector>

namespace veltrin {

// Each outside tool's way of being told how many threads it may run, so that the tools a job
// runs at once add up to the cores it was given (WeightedGate hands them out). Each gives the
// options to put before the tool's other arguments (butteraugli_main's go after its two paths);
// a count below 1 counts as 1.

// "--threads N": the project's own ssimulacra2.
std::vector<std::string> ssimulacra2Threads(int threads);
// "--threads N", after the two image paths: the project's own butteraugli_main.
std::vector<std::string> butteraugliThreads(int threads);
// "-mt" from 2 threads on: cwebp then spreads its analysis and alpha over a second thread.
std::vector<std::string> cwebpThreads(int threads);
// "-j N": avifenc's encoder threads.
std::vector<std::string> avifencThreads(int threads);
// "-t N": oxipng's trial threads, all the processors when not told.
std::vector<std::string> oxipngThreads(int threads);

// `options` followed by `arguments`.
std::vector<std::string> withOptions(std::vector<std::string> options,
                                     const std::vector<std::string>& arguments);

}  // namespace veltrin
