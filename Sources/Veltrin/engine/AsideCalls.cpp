/*
 * Runs blocking work on detached threads while the calling thread goes on handling events. `wait`
 * spins a nested event loop until the work ends or the wait is given up, whereas `ask` returns at
 * once. A finished thread goes through the shared Inbox to queue `ended` on the owner's thread,
 * where the Call shows whether to quit a loop or run the callback. After `stop` clears the owner,
 * new work is refused and answers are dropped.
 */
#include "Veltrin/engine/AsideCalls.h"

#include <QEventLoop>
#include <QMetaObject>
#include <mutex>
#include <thread>
#include <utility>

#include "Veltrin/base/ProcessEnd.h"

namespace veltrin {

// Where the threads tell that their work has ended: to the calls while they listen, else
// nowhere. Shared with every thread, which may outlive the calls by as long as a share hangs.
struct AsideCalls::Inbox {
    std::mutex lock;
    AsideCalls* owner = nullptr;
};

// One work's wait: its loop while waited for, nothing once abandoned.
struct AsideCalls::Call {
    QEventLoop* loop = nullptr;
    bool ended = false;
    std::function<void()> late;
};

AsideCalls::AsideCalls(QObject* parent) : QObject(parent), inbox_(std::make_shared<Inbox>()) {
    inbox_->owner = this;
}

AsideCalls::~AsideCalls() {
    stop();
}

bool AsideCalls::wait(const UUID& job, std::function<void()> work, std::function<void()> late) {
    // `calls_` is keyed by job, so a second wait for the same one is refused before its work
    // starts.
    if (waiting(job) || inbox_->owner == nullptr)
        return false;
    QEventLoop loop;
    auto call = std::make_shared<Call>(Call{&loop, false, std::move(late)});
    calls_.emplace(job, call);
    start(call, std::move(work));
    loop.exec();
    // The loop lives on this stack frame, but the thread may hold the Call longer, so the pointer
    // must not outlast the loop.
    call->loop = nullptr;
    calls_.erase(job);
    return call->ended;
}

void AsideCalls::ask(std::function<void()> work, std::function<void()> answered) {
    if (inbox_->owner != nullptr)
        start(std::make_shared<Call>(Call{nullptr, false, std::move(answered)}), std::move(work));
}

void AsideCalls::start(std::shared_ptr<Call> call, std::function<void()> work) {
    std::thread([inbox = inbox_, call = std::move(call), work = std::move(work)] {
        {
            // Scoped to the work alone: the count drops before the thread takes the lock to
            // report.
            const ProcessEnd::Call underWay;
            work();
        }
        // Held until the answer is posted: `stop` takes the same lock, so the owner cannot be
        // destroyed between the check and the post.
        std::lock_guard guard(inbox->lock);
        if (inbox->owner == nullptr)
            return;
        QMetaObject::invokeMethod(
            inbox->owner, [owner = inbox->owner, call] { owner->ended(*call); },
            Qt::QueuedConnection);
    }).detach();
}

void AsideCalls::ended(Call& call) {
    call.ended = true;
    // An answer queued before `stop` can still be delivered after it.
    if (inbox_->owner == nullptr)
        return;
    if (call.loop != nullptr)
        call.loop->quit();
    else if (call.late)
        call.late();
}

void AsideCalls::abandon(const UUID& job) {
    const auto found = calls_.find(job);
    if (found == calls_.end() || found->second->ended || found->second->loop == nullptr)
        return;
    found->second->loop->quit();
    // Cleared at once, so that work ending from now on runs `late` instead of quitting a loop.
    found->second->loop = nullptr;
}

void AsideCalls::stop() {
    {
        std::lock_guard guard(inbox_->lock);
        inbox_->owner = nullptr;
    }
    for (auto& [job, call] : calls_) {
        call->late = nullptr;
        if (call->loop != nullptr && !call->ended) {
            call->loop->quit();
            call->loop = nullptr;
        }
    }
}

}  // namespace veltrin
