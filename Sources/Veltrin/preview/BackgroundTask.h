#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

namespace veltrin {

// Runs `work` on `pool`, then `done` with its result on the main thread, unless `context` has
// been destroyed by then: a callback never outlives the object it serves. Main thread only.
template <typename Result>
void runInBackground(QThreadPool& pool, QObject* context, std::function<Result()> work,
                     std::function<void(Result)> done) {
    QPointer<QObject> receiver(context);
    pool.start([receiver, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<Result>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, done, result] {
                if (receiver)
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace veltrin
