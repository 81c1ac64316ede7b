#include "Veltrin/base/BackgroundWork.h"

#include <vector>

namespace veltrin {
namespace {

// Every lane alive, for `finishAll`; touched on the main thread only.
std::vector<BackgroundWork*>& lanes() {
    static std::vector<BackgroundWork*> alive;
    return alive;
}

}  // namespace

BackgroundWork& BackgroundWork::shared() {
    static BackgroundWork* work = new BackgroundWork(QThreadPool::globalInstance());
    return *work;
}

BackgroundWork::BackgroundWork(QThreadPool* pool) : pool_(pool) {}

BackgroundWork::BackgroundWork(int threads)
    : owned_(std::make_unique<QThreadPool>()), pool_(owned_.get()) {
    owned_->setMaxThreadCount(threads);
    lanes().push_back(this);
}

BackgroundWork::~BackgroundWork() {
    if (!owned_)
        return;
    std::erase(lanes(), this);
    owned_->waitForDone();
}

void BackgroundWork::finishAll() {
    for (auto* lane : lanes())
        lane->pool_->waitForDone();
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace veltrin
