/*
 * Turns a thread count into the options each tool understands, as lists that withOptions can put
 * before the other arguments.
 */
#include "VeltrinWorker/tools/ThreadArguments.h"

#include <algorithm>

namespace veltrin {

namespace {

std::string count(int threads) {
    return std::to_string(std::max(1, threads));
}

}  // namespace

std::vector<std::string> ssimulacra2Threads(int threads) {
    return {"--threads", count(threads)};
}

std::vector<std::string> butteraugliThreads(int threads) {
    return {"--threads", count(threads)};
}

// The switch carries no number, so 2 and 8 threads give the same option, and 1 gives an empty
// list.
std::vector<std::string> cwebpThreads(int threads) {
    if (threads < 2)
        return {};
    return {"-mt"};
}

std::vector<std::string> avifencThreads(int threads) {
    return {"-j", count(threads)};
}

std::vector<std::string> oxipngThreads(int threads) {
    return {"-t", count(threads)};
}

std::vector<std::string> withOptions(std::vector<std::string> options,
                                     const std::vector<std::string>& arguments) {
    options.insert(options.end(), arguments.begin(), arguments.end());
    return options;
}

}  // namespace veltrin
