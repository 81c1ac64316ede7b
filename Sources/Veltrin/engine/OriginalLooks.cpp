/*
 * Asks about originals on detached threads and brings the answers back to the main thread. ask
 * records a question in asking_ and start gives it a thread; the thread posts its result through
 * the shared inbox, and answered then moves the waiting question up, starts reads that waited for
 * a place and passes the result on. asking_ is touched on the main thread only; the inbox's lock
 * guards just the owner pointer.
 */
#include "Veltrin/engine/OriginalLooks.h"

#include <QMetaObject>
#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "Veltrin/base/ProcessEnd.h"
#include "VeltrinPlatform/files/SourceFacts.h"

namespace veltrin {

namespace fs = std::filesystem;

// Where the threads hand their answers in: to the looks while they listen, else nowhere. Shared
// with every thread, which may outlive the looks by as long as a share hangs.
struct OriginalLooks::Inbox {
    std::mutex lock;
    OriginalLooks* owner = nullptr;
};

OriginalLooks::OriginalLooks(const Clock& clock, Answer answer, QObject* parent)
    : QObject(parent),
      clock_(clock),
      answer_(std::move(answer)),
      inbox_(std::make_shared<Inbox>()) {
    inbox_->owner = this;
}

OriginalLooks::~OriginalLooks() {
    stop();
}

void OriginalLooks::stop() {
    // A thread posts its answer under this same lock, so the owner cannot go away between its
    // check and its post.
    std::lock_guard guard(inbox_->lock);
    inbox_->owner = nullptr;
}

std::uint64_t OriginalLooks::ask(const fs::path& source, Depth depth, std::uint64_t device) {
    auto found = asking_.find(source);
    if (found == asking_.end()) {
        auto& asked = asking_.emplace(source, Asking{{depth, ++count_, device, clock_.now()}, {}})
                          .first->second;
        start(source, asked.now);
        return asked.now.number;
    }
    // The question under way may have looked before this call, so its answer will not do and
    // another must follow. A waiting look numbered 5 that is asked again as a read stays number 5,
    // and a later look gets 5 as well without making it shallower.
    auto& next = found->second.next;
    if (!next)
        next = Question{depth, ++count_, device, clock_.now()};
    else if (depth == Depth::read)
        *next = Question{depth, next->number, device, next->since};
    return next->number;
}

std::optional<Clock::TimePoint> OriginalLooks::lookingSince(const fs::path& source) const {
    const auto found = asking_.find(source);
    if (found == asking_.end() || found->second.now.depth != Depth::look)
        return std::nullopt;
    return found->second.now.since;
}

bool OriginalLooks::reading(const fs::path& source) const {
    const auto found = asking_.find(source);
    return found != asking_.end() && found->second.now.depth == Depth::read;
}

std::uint64_t OriginalLooks::readsOn(std::uint64_t device) const {
    return static_cast<std::uint64_t>(
        std::count_if(asking_.begin(), asking_.end(), [device](const auto& entry) {
            const auto& now = entry.second.now;
            return now.started && now.depth == Depth::read && now.device == device;
        }));
}

void OriginalLooks::start(const fs::path& source, Question& question) {
    // With two reads started on a device, a third returns here with started still false, until
    // startWaitingReads tries it again.
    if (question.depth == Depth::read && readsOn(question.device) >= readsPerDevice)
        return;
    question.started = true;
    // Counted from the thread's start, so the time spent waiting behind another question is left
    // out.
    question.since = clock_.now();
    std::thread([inbox = inbox_, source, depth = question.depth] {
        const ProcessEnd::Call call;
        const auto found =
            depth == Depth::read ? SourceFacts::content(source) : SourceFacts::look(source);
        std::lock_guard guard(inbox->lock);
        if (inbox->owner == nullptr)
            return;
        QMetaObject::invokeMethod(
            inbox->owner, [owner = inbox->owner, source, found] { owner->answered(source, found); },
            Qt::QueuedConnection);
    }).detach();
}

void OriginalLooks::answered(const fs::path& source, const SourceLook& found) {
    const auto entry = asking_.find(source);
    if (entry == asking_.end())
        return;
    const auto number = entry->second.now.number;
    const bool wasRead = entry->second.now.depth == Depth::read;
    // The question moved up is not started yet, so a finished read no longer counts in readsOn
    // when start checks for a place.
    if (entry->second.next) {
        entry->second.now = *entry->second.next;
        entry->second.next.reset();
        start(source, entry->second.now);
    } else {
        asking_.erase(entry);
    }
    if (wasRead)
        startWaitingReads();
    // Called last, so that an ask made from within the answer finds asking_ already up to date.
    answer_(source, found, number);
}

void OriginalLooks::startWaitingReads() {
    for (auto& [source, asked] : asking_)
        if (!asked.now.started)
            start(source, asked.now);
}

}  // namespace veltrin
