#include "VeltrinWorker/tools/AdmittedRuns.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

namespace veltrin {

void runAdmitted(WeightedGate& gate, std::vector<AdmittedRun> runs) {
    std::mutex lock;
    std::exception_ptr first;
    {
        std::vector<std::jthread> threads;
        threads.reserve(runs.size());
        for (auto& run : runs) {
            threads.emplace_back([&gate, &run, &lock, &first] {
                try {
                    if (run.alone) {
                        WeightedGateEntry entry(gate, WeightedGateEntry::Alone{});
                        run.work();
                    } else {
                        WeightedGateEntry entry(gate, run.bytes);
                        run.work();
                    }
                } catch (...) {
                    std::lock_guard guard(lock);
                    if (!first)
                        first = std::current_exception();
                }
            });
        }
    }
    if (first)
        std::rethrow_exception(first);
}

std::unique_ptr<WeightedGate> judgeRunGate() {
    return std::make_unique<WeightedGate>(judgeRunBudget,
                                          std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace veltrin
