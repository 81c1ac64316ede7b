#pragma once

#include <QPointer>
#include <filesystem>
#include <vector>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/queue/RecentArrivals.h"

namespace veltrin {

class WhatsNewController;
class WindowQueue;

// Every file that reaches the application from outside its window (the launch's arguments, a
// later launch, the desktop's "Open with") arrives here: only absolute paths are taken, the
// same file again within two seconds is dropped, the release notes hear that files arrived, and
// the files go to the queue as given by name, or wait for it until the window attaches it. The
// queue finds, off the main thread, which name nothing or no regular file, and its alert says so
// with the sentence the run without a display prints for it ("name: this file does not
// exist."); nothing here touches the file system. Main thread only.
class FileArrivals {
  public:
    // `clock` (monotonic) outlives this; `whatsNew` may be absent.
    FileArrivals(WhatsNewController* whatsNew, const Clock& clock);

    void opened(const std::vector<std::filesystem::path>& files);
    // The queue the window shows; the files that waited for it are added now.
    void attach(WindowQueue& queue);

    const std::vector<std::filesystem::path>& pending() const { return pending_; }

  private:
    QPointer<WhatsNewController> whatsNew_;
    const Clock& clock_;
    QPointer<WindowQueue> queue_;
    std::vector<std::filesystem::path> pending_;
    RecentArrivals recent_;
};

}  // namespace veltrin
