#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <utility>

// Work off the main thread whose results come back to the main thread only while their
// receiver exists.
namespace veltrin::MainThread {

// Runs `then` on the main thread unless `receiver` is gone by then. Callable from any thread:
// the application object outlives every task, since its destructor waits for the thread pool.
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

}  // namespace veltrin::MainThread
