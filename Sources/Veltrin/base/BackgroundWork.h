#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace veltrin {

// Work off the main thread whose answers come back to the main thread only while their
// receiver exists: an answer for a receiver destroyed in the meantime is dropped. Work runs on
// the shared pool or on a lane of its own; `finishAll` waits for both, and the program and
// the test mains call it while the application object is still whole. Main thread only,
// except `deliver`.
class BackgroundWork {
  public:
    // Qt's global pool, as many pieces at once as the machine has cores; lives for the run.
    static BackgroundWork& shared();

    // A lane of its own running at most `threads` pieces at once; with 1, one after the other
    // in the order started. Destroying it waits for its work.
    explicit BackgroundWork(int threads);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs `work` (copyable, no arguments) here.
    template <typename Work>
    void start(Work work) {
        pool_->start(std::move(work));
    }

    // Runs `work` here, then `done` with its result on the main thread unless `receiver` is
    // gone by then.
    template <typename Work, typename Done>
    void run(QObject* receiver, Work work, Done done) {
        start([receiver = QPointer<QObject>(receiver), work = std::move(work),
               done = std::move(done)]() mutable {
            // Shared, so that a large result is never copied on its way.
            auto result = std::make_shared<std::invoke_result_t<Work&>>(work());
            deliver(receiver,
                    [done = std::move(done), result]() mutable { done(std::move(*result)); });
        });
    }

    // Runs `then` on the main thread unless `receiver` is gone by then. Callable from any
    // thread until `finishAll` has returned.
    template <typename Then>
    static void deliver(QPointer<QObject> receiver, Then then) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, then = std::move(then)]() mutable {
                if (receiver)
                    then();
            },
            Qt::QueuedConnection);
    }

    // Waits for every piece of work started on the shared pool and on every lane, for at most
    // `bound` in all when one is given (a piece stuck in the kernel must not hold up a quit for
    // ever). True when nothing is left running. Call it while the application object is still
    // whole: its own destructor waits for the global pool only after it has torn down its
    // widget parts and forgotten its instance (and never for a lane), and a piece finishing
    // then would post to it; after a false answer the program ends without that teardown.
    static bool finishAll(std::optional<std::chrono::milliseconds> bound = std::nullopt);

  private:
    explicit BackgroundWork(QThreadPool* pool);

    std::unique_ptr<QThreadPool> owned_;
    QThreadPool* pool_;
};

}  // namespace veltrin
