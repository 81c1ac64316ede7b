#include "VeltrinCore/base/ConcurrentPerform.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrin {

namespace {

std::atomic<std::size_t> threadLimit{0};

}  // namespace

void limitConcurrentPerform(std::size_t threads) {
    threadLimit = std::max<std::size_t>(1, threads);
}

void concurrentPerform(std::size_t count, const std::function<void(std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (std::size_t index = next++; index < count; index = next++) {
            try {
                body(index);
            } catch (...) {
                std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                next = count;
            }
        }
    };
    const std::size_t limit = threadLimit;
    const std::size_t processors =
        limit > 0 ? limit : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min(count, processors) - std::min<std::size_t>(count, 1);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    // The calling thread takes its share instead of sleeping while the others work.
    work();
    threads.clear();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace veltrin
