#pragma once

#include <QPointer>
#include <filesystem>
#include <functional>
#include <vector>

#include "VeltrinCore/queue/RecentArrivals.h"

namespace veltrin {

class WhatsNewController;
class WindowQueue;

// Every file that reaches the application from outside its window (the launch's arguments, a
// later launch, the desktop's "Open with") arrives here: only absolute paths of regular files
// are taken, the same file again within two seconds is dropped, the release notes hear that
// files arrived, and the files go to the queue, or wait for it until the window attaches it.
// Main thread only.
class FileArrivals {
  public:
    // `now` gives seconds on a monotonic clock; `whatsNew` may be absent.
    FileArrivals(WhatsNewController* whatsNew, std::function<double()> now);

    void opened(const std::vector<std::filesystem::path>& files);
    // The queue the window shows; the files that waited for it are added now.
    void attach(WindowQueue& queue);

    const std::vector<std::filesystem::path>& pending() const { return pending_; }

  private:
    QPointer<WhatsNewController> whatsNew_;
    std::function<double()> now_;
    QPointer<WindowQueue> queue_;
    std::vector<std::filesystem::path> pending_;
    RecentArrivals recent_;
};

}  // namespace veltrin
