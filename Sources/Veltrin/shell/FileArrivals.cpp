/*
 * Filters the paths coming from outside and passes them to the queue, or holds them in pending_
 * until attach() supplies one.
 */
#include "Veltrin/shell/FileArrivals.h"

#include "Veltrin/updates/WhatsNewController.h"
#include "Veltrin/window/WindowQueue.h"

namespace veltrin {

FileArrivals::FileArrivals(WhatsNewController* whatsNew, const Clock& clock)
    : whatsNew_(whatsNew), clock_(clock) {}

void FileArrivals::opened(const std::vector<std::filesystem::path>& files) {
    // Normalized before the repeat check, so "/a/./b" and "/a/b" compare as the same path.
    std::vector<std::filesystem::path> absolute;
    for (const auto& file : files)
        if (file.is_absolute())
            absolute.push_back(file.lexically_normal());
    const auto accepted = recent_.accept(absolute, clock_.secondsSince({}));
    if (!accepted.empty() && whatsNew_)
        whatsNew_->filesArrived();
    if (queue_) {
        queue_->addGiven(accepted);
        return;
    }
    pending_.insert(pending_.end(), accepted.begin(), accepted.end());
}

void FileArrivals::attach(WindowQueue& queue) {
    queue_ = &queue;
    if (pending_.empty())
        return;
    // Emptied before the queue is called, so attaching again does not add the same files twice.
    const auto waiting = std::move(pending_);
    pending_.clear();
    queue.addGiven(waiting);
}

}  // namespace veltrin
