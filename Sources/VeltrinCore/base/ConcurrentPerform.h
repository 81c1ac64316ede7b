#pragma once

#include <cstddef>
#include <functional>

namespace veltrin {

// Runs body(0) … body(count − 1) on up to one thread per processor (or per core the process was
// given, limitConcurrentPerform) and returns when all are
// done. The calls must be independent of each other. If any call throws, the remaining indexes
// are skipped and the first exception is rethrown here once every running call has finished.
void concurrentPerform(std::size_t count, const std::function<void(std::size_t)>& body);

// Keeps every later concurrentPerform of this process to at most `threads` threads (at least 1):
// the cores a worker's job was given, set once when the job starts.
void limitConcurrentPerform(std::size_t threads);

}  // namespace veltrin
