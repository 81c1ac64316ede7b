/*
 * Keeps one atomic count that each Call raises and lowers by its lifetime, and ends the process
 * without unwinding.
 */
#include "Veltrin/base/ProcessEnd.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>

namespace veltrin::ProcessEnd {

namespace {

std::atomic<int>& underWay() {
    static std::atomic<int> calls{0};
    return calls;
}

}  // namespace

Call::Call() {
    ++underWay();
}

Call::~Call() {
    --underWay();
}

bool stranded() {
    return underWay() > 0;
}

void now(int status) {
    std::fflush(nullptr);
    // Must follow the flush, which needs the descriptors open.
    close_range(0, UINT_MAX, 0);
    _exit(status);
}

}  // namespace veltrin::ProcessEnd
