#pragma once

#include <QPointer>
#include <functional>

#include "VeltrinCore/queue/QuitCoordinator.h"
#include "VeltrinCore/queue/QuitProtection.h"

class QWidget;

namespace veltrin {

class WindowQueue;

// The one way out of the application, for Ctrl+Q, closing the window, the desktop's session
// and an update's relaunch: it counts what quitting would lose, asks when anything would be
// lost ("Quit Veltrin?", "Keep Working" the default and Escape), saves all first when asked to,
// and once approved stops every worker and deletes the scratch root before answering true.
// Main thread only.
class QuitPath {
  public:
    // `queue` may go away first; then nothing is protected and nothing is shut down.
    QuitPath(WindowQueue* queue, QWidget* alertParent);

    // True when the application may end now (the queue is already shut down).
    bool request();
    const QuitCoordinator& coordinator() const { return coordinator_; }

    // Shows the question; the default is the modal QuitQuestion, which follows the list while it
    // is open. Replaceable for tests.
    std::function<QuitChoice(const QuitProtection&)> confirm;

  private:
    QPointer<WindowQueue> queue_;
    QPointer<QWidget> alertParent_;
    QuitCoordinator coordinator_;
};

}  // namespace veltrin
