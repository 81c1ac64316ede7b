#include "VeltrinPlatform/processes/HelperLimits.h"

#include <sys/resource.h>

namespace veltrin {

namespace {

constexpr rlim_t memoryCeiling = 2'000'000'000;
constexpr rlim_t processorSeconds = 20;

}  // namespace

void limitHelperProcess() {
    const rlimit processor{processorSeconds, processorSeconds};
    const rlimit noFiles{0, 0};
#ifndef __SANITIZE_ADDRESS__
    const rlimit memory{memoryCeiling, memoryCeiling};
    setrlimit(RLIMIT_AS, &memory);
#endif
    setrlimit(RLIMIT_CPU, &processor);
    setrlimit(RLIMIT_FSIZE, &noFiles);
}

}  // namespace veltrin
