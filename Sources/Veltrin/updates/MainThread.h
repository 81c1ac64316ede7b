#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <utility>

// Work off the main thread whose results come back to the main thread only while their
// receiver exists.
namespace veltrin::MainThread {

// Runs `then` on the main thread unless `receiver` is gone by then. Callable from any thread
// until `finishBackgroundWork` has returned.
template <typename Then>
void deliver(QPointer<QObject> receiver, Then then) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver, then = std::move(then)]() mutable {
            if (receiver)
                then();
        },
        Qt::QueuedConnection);
}

// Runs `work` on the shared thread pool. Main thread only.
template <typename Work>
void runInBackground(Work work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

// Waits for every task started by `runInBackground`. Call it while the application object is
// still whole: the application's own destructor waits for the pool only after it has torn down
// its widget parts and forgotten its instance, and a task finishing then would post to it.
inline void finishBackgroundWork() {
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace veltrin::MainThread
