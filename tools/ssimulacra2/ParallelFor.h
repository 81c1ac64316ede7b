#pragma once

#include <cstddef>
#include <functional>

namespace veltrin::ssimulacra2 {

// The number of processors this process may run on (its CPU affinity), at least 1.
unsigned availableProcessors();

// Sets how many threads parallelFor runs on, the calling thread included (at least 1); without
// it, availableProcessors(). Takes effect only when called before the first parallelFor.
void setParallelThreads(unsigned count);

// Calls work(i) once for every i in [0, count) on the calling thread and a pool of helper
// threads (one fewer than the threads set above, started on first use and kept, so their
// thread_local scratch survives from one call to the next). Returns when all calls are
// done. Calls may run in any order and at the same time, so work must only touch state of its
// own index or thread; it must not throw, and must not call parallelFor itself.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace veltrin::ssimulacra2
