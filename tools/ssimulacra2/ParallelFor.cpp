/*
 * Spreads indices over a pool of threads that is built by the first parallelFor and kept for later
 * calls, so setParallelThreads counts only before that first call. A run publishes its work under
 * the mutex as a new round, wakes the helpers, takes indices alongside them and returns once every
 * helper has checked in. Indices are drawn one at a time from a shared atomic counter, so a slow
 * item does not hold back the others.
 */
#include "ssimulacra2/ParallelFor.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrin::ssimulacra2 {
namespace {

std::atomic<unsigned> requestedThreads{0};

class HelperPool {
  public:
    explicit HelperPool(unsigned threads) {
        // The calling thread works too, so 4 threads means 3 helpers.
        const unsigned helpers = std::max(1u, threads) - 1;
        for (unsigned t = 0; t < helpers; ++t) {
            threads_.emplace_back([this](std::stop_token stop) { serve(stop); });
        }
    }

    ~HelperPool() {
        for (auto& thread : threads_) {
            thread.request_stop();
        }
        wake_.notify_all();
    }

    void run(std::size_t count, const std::function<void(std::size_t)>& work) {
        {
            std::lock_guard lock(mutex_);
            work_ = &work;
            count_ = count;
            next_ = 0;
            // Counts helpers, not items: even one that finds no index left must check in, so none
            // still uses `work` or draws from next_ when the next round resets it.
            busy_ = threads_.size();
            ++round_;
        }
        wake_.notify_all();
        drain(work, count);
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return busy_ == 0; });
    }

  private:
    void serve(std::stop_token stop) {
        std::size_t seen = 0;
        while (true) {
            std::unique_lock lock(mutex_);
            // Comparing round numbers catches a round published before this helper began to wait.
            if (!wake_.wait(lock, stop, [&] { return round_ != seen; })) {
                return;
            }
            seen = round_;
            const auto* work = work_;
            const std::size_t count = count_;
            lock.unlock();
            drain(*work, count);
            lock.lock();
            if (--busy_ == 0) {
                finished_.notify_one();
            }
        }
    }

    void drain(const std::function<void(std::size_t)>& work, std::size_t count) {
        for (std::size_t i = next_++; i < count; i = next_++) {
            work(i);
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable_any finished_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;
    std::size_t round_ = 0;
    // Declared last to be destroyed first: the threads are joined while the mutex and condition
    // variables they use still exist.
    std::vector<std::jthread> threads_;
};

}  // namespace

unsigned availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void setParallelThreads(unsigned count) {
    requestedThreads = std::max(1u, count);
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work) {
    static HelperPool pool(requestedThreads != 0 ? requestedThreads.load() : availableProcessors());
    pool.run(count, work);
}

}  // namespace veltrin::ssimulacra2
