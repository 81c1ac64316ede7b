#include "Veltrin/shell/FileArrivals.h"

#include <algorithm>

#include "Veltrin/updates/WhatsNewController.h"
#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"
#include "VeltrinPlatform/files/RegularFiles.h"

namespace veltrin {

FileArrivals::FileArrivals(WhatsNewController* whatsNew, const Clock& clock)
    : whatsNew_(whatsNew), clock_(clock) {}

void FileArrivals::opened(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> regular;
    std::vector<std::string> notTaken;
    for (const auto& file : files) {
        if (!file.is_absolute())
            continue;
        const auto normal = file.lexically_normal();
        if (const auto why = whyNotTaken(normal)) {
            const auto line = ConsoleReport::refused(normal, *why);
            if (std::find(notTaken.begin(), notTaken.end(), line) == notTaken.end())
                notTaken.push_back(line);
        } else {
            regular.push_back(normal);
        }
    }
    const auto accepted = recent_.accept(regular, clock_.secondsSince({}));
    if (!accepted.empty() && whatsNew_)
        whatsNew_->filesArrived();
    if (queue_) {
        queue_->addGiven(accepted, notTaken);
        return;
    }
    pending_.insert(pending_.end(), accepted.begin(), accepted.end());
    pendingNotTaken_.insert(pendingNotTaken_.end(), notTaken.begin(), notTaken.end());
}

void FileArrivals::attach(WindowQueue& queue) {
    queue_ = &queue;
    if (pending_.empty() && pendingNotTaken_.empty())
        return;
    const auto waiting = std::move(pending_);
    const auto notTaken = std::move(pendingNotTaken_);
    pending_.clear();
    pendingNotTaken_.clear();
    queue.addGiven(waiting, notTaken);
}

}  // namespace veltrin
