// The queue engine's looks at the originals of finished copies: whether each is still at its
// place with the content its copies were made from, read in the background when only the
// content can tell.
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "Veltrin/engine/QueueModel.h"
#include "VeltrinPlatform/files/SourceFacts.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

// Reading a video whole takes seconds: two at a time at most, apart from the lanes' threads
// and the global pool, so neither waits behind them.
QThreadPool& digestPool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

QFuture<SourceLook> readContent(const fs::path& source) {
    return QtConcurrent::run(&digestPool(), [source] { return SourceFacts::content(source); });
}

}  // namespace

bool QueueModel::holdsCopies(const Job& job) {
    return (job.state == JobState::ready || job.state == JobState::unchanged) &&
           job.hasUnsavedCopy();
}

void QueueModel::followOriginals() {
    const bool holding = std::any_of(jobs_.begin(), jobs_.end(), holdsCopies);
    if (holding && !lookTick_->isActive())
        lookTick_->start();
    else if (!holding)
        lookTick_->stop();
}

void QueueModel::lookAtOriginals() {
    bool changed = false;
    for (auto& job : jobs_) {
        if (!holdsCopies(job))
            continue;
        const auto found = SourceFacts::look(job.source);
        changed |= apply(job, SourceCheck::judge(job.sourceRead, job.sourceDigest, found), found);
    }
    if (changed) {
        published();
        pump();
    }
}

void QueueModel::lookAt(Job& job) {
    if (!holdsCopies(job))
        return;
    const auto found = SourceFacts::look(job.source);
    apply(job, SourceCheck::judge(job.sourceRead, job.sourceDigest, found), found);
}

bool QueueModel::apply(Job& job, SourceCheck::Verdict verdict, const SourceLook& found) {
    if (verdict == SourceCheck::Verdict::unsettled) {
        settleLater(job.id);
        return false;
    }
    if (verdict == SourceCheck::Verdict::changed) {
        loseCopies(job);
        return true;
    }
    const auto standing = *SourceCheck::standing(verdict);
    bool changed = job.sourceStanding != standing;
    job.sourceStanding = standing;
    // Found with the content it was read with: the file as found is the original from now on,
    // and the next look needs no read of it.
    if (verdict == SourceCheck::Verdict::same && found.digest && job.sourceRead != found.identity) {
        job.sourceRead = found.identity;
        changed = true;
    }
    return changed;
}

void QueueModel::settleLater(const UUID& id) {
    const Job* found = job(id);
    if (found == nullptr || !settling_.insert(id).second)
        return;
    auto* watcher = new QFutureWatcher<SourceLook>(this);
    connect(watcher, &QFutureWatcher<SourceLook>::finished, this, [this, watcher, id] {
        const auto read = watcher->result();
        watcher->deleteLater();
        settling_.erase(id);
        Job* job = find(id);
        if (job == nullptr || !holdsCopies(*job))
            return;
        auto verdict = SourceCheck::judge(job->sourceRead, job->sourceDigest, read);
        // A file that never held still while it was read is being written.
        if (verdict == SourceCheck::Verdict::unsettled)
            verdict = SourceCheck::Verdict::changed;
        if (apply(*job, verdict, read)) {
            published();
            pump();
        }
    });
    watcher->setFuture(readContent(found->source));
}

std::optional<SourceCheck::Verdict> QueueModel::verdictNow(
    const fs::path& source, const std::optional<SourceIdentity>& read,
    const std::optional<std::string>& digest, SourceLook& found) {
    found = SourceFacts::look(source);
    const auto verdict = SourceCheck::judge(read, digest, found);
    if (verdict != SourceCheck::Verdict::unsettled)
        return verdict;
    QFutureWatcher<SourceLook> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<SourceLook>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(readContent(source));
    if (!watcher.isFinished())
        loop.exec();
    // Cut short: the application is quitting, and the read ends on its own.
    if (!watcher.isFinished() || isShuttingDown_)
        return std::nullopt;
    found = watcher.result();
    const auto settled = SourceCheck::judge(read, digest, found);
    return settled == SourceCheck::Verdict::unsettled ? SourceCheck::Verdict::changed : settled;
}

}  // namespace veltrin
