/*
 * Maps how a judge callback ends to an exit code, catching std::bad_alloc ahead of its base
 * std::exception so that exhausted memory gets a readable sentence.
 */
#include "ssimulacra2/JudgeRun.h"

#include <cstdio>
#include <exception>
#include <new>

namespace veltrin::ssimulacra2 {

int runJudge(const char* program, const std::function<void()>& judge) {
    try {
        judge();
        return 0;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: Not enough memory to compare these images.\n", program);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
    }
    return 1;
}

}  // namespace veltrin::ssimulacra2
