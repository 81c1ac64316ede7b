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
// a lane: the disk's, the panels', the network's or one of its own; `finishAll` waits for every
// lane, and the program and the test mains call it while the application object is still whole.
// Main thread only, except `deliver`.
//
// Qt's global pool is left to Qt: its painting hands pieces of a large fill to that pool and
// waits for them on the main thread, so one call stuck there in a share that stopped answering
// per thread of that pool would freeze the window.
class BackgroundWork {
  public:
    // The most calls the disk's lane runs at once.
    static constexpr int diskThreads = 8;
    // The most calls the panels' lane runs at once.
    static constexpr int panelThreads = 8;

    // The lane of the calls that may wait on a user's disk or share for what the window shows of
    // a file: an open or a read of an original or its copy (the previews, the comparison's sound,
    // a video's facts), and the sweep of scratch folders. A share that stops answering holds each
    // thread its calls are in until it answers; once all `diskThreads` are held, new disk work
    // waits its turn while the window goes on painting and answering. Lives for the run.
    static BackgroundWork& disk();
    // The lane of the file panels' calls on the disk: a look, a listing, a completion or a folder
    // made where the user browses. Apart from the disk's lane, so that previews of originals on
    // a share that stopped answering never keep a panel from a local folder; held the same way
    // (a folder asked for shows "Reading…" until a thread is free). Lives for the run.
    static BackgroundWork& panels();
    // The lane of calls to a server, each bounded by its own time-out: two at once. Lives for
    // the run.
    static BackgroundWork& network();

    // A lane of its own running at most `threads` pieces at once; with 1, one after the other
    // in the order started. Destroying it waits for its work.
    explicit BackgroundWork(int threads);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // The threads behind this lane, for QtConcurrent; whatever runs there keeps its contract.
    QThreadPool* pool() const { return pool_.get(); }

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

    // Waits for every piece of work started on Qt's global pool and on every lane, for at most
    // `bound` in all when one is given (a piece stuck in the kernel must not hold up a quit for
    // ever). True when nothing is left running. Call it while the application object is still
    // whole: its own destructor waits for the global pool only after it has torn down its
    // widget parts and forgotten its instance (and never for a lane), and a piece finishing
    // then would post to it; after a false answer the program ends without that teardown.
    static bool finishAll(std::optional<std::chrono::milliseconds> bound = std::nullopt);

  private:
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace veltrin
