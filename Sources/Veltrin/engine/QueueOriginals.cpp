// The queue engine's looks at the originals of finished copies: whether each is still at its
// place with the content its copies were made from. Every question goes to the file system on
// a thread of its own (OriginalLooks): the main thread never waits on a disk or a network share,
// however long it takes to answer.
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "Veltrin/engine/AsideCalls.h"
#include "Veltrin/engine/OriginalLooks.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin {

namespace fs = std::filesystem;

bool QueueModel::holdsCopies(const Job& job) {
    return (job.state == JobState::ready || job.state == JobState::unchanged) &&
           job.hasUnsavedCopy();
}

void QueueModel::followOriginals() {
    const bool holding = !arriving_.empty() || !withheld_.empty() ||
                         std::any_of(jobs_.begin(), jobs_.end(), holdsCopies);
    if (holding && !lookTick_->isActive())
        lookTick_->start();
    else if (!holding)
        lookTick_->stop();
}

void QueueModel::lookAtOriginals() {
    bool changed = false;
    for (auto& job : jobs_) {
        if (holdsCopies(job) || withheld_.count(job.id) > 0)
            looks_->ask(job.source, OriginalLooks::Depth::look);
        if (holdsCopies(job) || job.arriving)
            changed |= noticeSilence(job);
    }
    if (changed) {
        published();
        // A file whose disk does not answer no longer holds up those added after it.
        pump();
    }
    reviewChecks();
}

bool QueueModel::noticeSilence(Job& job) {
    const auto arrival = arriving_.find(job.id);
    const auto since = arrival != arriving_.end() ? std::optional(arrival->second)
                                                  : looks_->lookingSince(job.source);
    if (!since || job.sourceStanding == SourceStanding::silent ||
        setup_.clock->now() - *since < setup_.silenceBound)
        return false;
    job.sourceStanding = SourceStanding::silent;
    return true;
}

void QueueModel::lookAt(const Job& job) {
    if (holdsCopies(job))
        looks_->ask(job.source, OriginalLooks::Depth::look);
}

void QueueModel::heard(const fs::path& source, const SourceLook& found, std::uint64_t number) {
    bool changed = false;
    for (auto& job : jobs_) {
        if (job.source != source)
            continue;
        if (!holdsCopies(job)) {
            changed |= hearWithheld(job, found);
            continue;
        }
        changed |= hear(job, found);
        changed |= hearFailedAlternative(job, number);
        if (const auto check = checks_.find(job.id);
            check != checks_.end() && number >= check->second.wanted)
            check->second.heard = true;
    }
    if (changed) {
        published();
        pump();
    }
    reviewChecks();
}

bool QueueModel::hear(Job& job, const SourceLook& found) {
    const auto verdict = SourceCheck::judge(job.sourceRead, job.sourceDigest, found);
    if (verdict == SourceCheck::Verdict::changed || verdict == SourceCheck::Verdict::unsettled)
        return settle(job, found);
    settling_.erase(job.id);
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

bool QueueModel::hearFailedAlternative(Job& job, std::uint64_t number) {
    const auto failed = failedUnheard_.find(job.id);
    if (failed == failedUnheard_.end() || number < failed->second.wanted)
        return false;
    if (holdsCopies(job) && job.sourceStanding == SourceStanding::asRead)
        job.alternatives.insert_or_assign(failed->second.alternative, failed->second.state);
    failedUnheard_.erase(failed);
    return true;
}

bool QueueModel::settle(Job& job, const SourceLook& found) {
    const auto now = setup_.clock->now();
    auto& settling = settling_.try_emplace(job.id, Settling{found.identity, now, {}}).first->second;
    if (settling.seen != found.identity)
        settling = Settling{found.identity, now, {}};
    if (found.digest)
        settling.digest = found.digest;
    // A file is at its place, whatever its content turns out to be.
    bool changed = job.sourceStanding != SourceStanding::asRead;
    job.sourceStanding = SourceStanding::asRead;
    const bool sameSize =
        job.sourceRead && job.sourceDigest && found.identity.bytes == job.sourceRead->bytes;
    if (sameSize && !settling.digest) {
        // Only its content can tell; the content the copies were made from settles it at once,
        // however the file came to hold it.
        if (!looks_->reading(job.source))
            looks_->ask(job.source, OriginalLooks::Depth::read, found.identity.device);
        return changed;
    }
    // Other content, or another size: a file caught while it is written holds that until it is
    // whole again, so the copies are withheld only once it has held still for a while.
    if (now - settling.since < setup_.stillPeriod)
        return changed;
    const auto read = settling.digest ? std::optional(settling.seen) : std::nullopt;
    settling_.erase(job.id);
    withholdCopies(job, read);
    return true;
}

// A writer may pause for longer than any still period: the original then comes back whole, with
// the content the copies were made from, and they are offered again. Only a file of that size
// can hold it, so only such a file is read, once for each identity found.
bool QueueModel::hearWithheld(Job& job, const SourceLook& found) {
    const auto held = withheld_.find(job.id);
    if (held == withheld_.end())
        return false;
    auto& [kept, read] = held->second;
    const auto verdict = SourceCheck::judge(kept.sourceRead, kept.sourceDigest, found);
    if (verdict == SourceCheck::Verdict::unsettled && read != found.identity &&
        !looks_->reading(job.source))
        looks_->ask(job.source, OriginalLooks::Depth::read, found.identity.device);
    if (found.digest)
        read = found.identity;
    if (verdict != SourceCheck::Verdict::same)
        return false;
    job = std::move(kept);
    withheld_.erase(held);
    job.sourceStanding = SourceStanding::asRead;
    if (found.digest)
        job.sourceRead = found.identity;
    return true;
}

std::optional<SourceCheck::Verdict> QueueModel::checkOriginal(const UUID& id) {
    Job* job = find(id);
    if (job == nullptr || !holdsCopies(*job) || isShuttingDown_ || checks_.count(id) > 0)
        return std::nullopt;
    QEventLoop loop;
    auto& check = checks_[id];
    check.loop = &loop;
    check.wanted = looks_->ask(job->source, OriginalLooks::Depth::look);
    // Most checks answer at once; only one that takes a moment shows on the row.
    QTimer::singleShot(checkShownAfter, &loop, [this, id] {
        if (Job* checked = find(id)) {
            checked->checkingOriginal = true;
            published();
        }
    });
    reviewChecks();
    if (!check.ended)
        loop.exec();
    const auto verdict = check.ended ? check.verdict : std::nullopt;
    checks_.erase(id);
    if (Job* checked = find(id); checked != nullptr && checked->checkingOriginal) {
        checked->checkingOriginal = false;
        published();
    }
    return isShuttingDown_ ? std::nullopt : verdict;
}

void QueueModel::reviewChecks() {
    for (auto& [id, check] : checks_) {
        if (check.ended)
            continue;
        const Job* found = job(id);
        if (found == nullptr || isShuttingDown_)
            endCheck(check, std::nullopt);
        else if (!holdsCopies(*found))
            endCheck(check, found->state == JobState::failed
                                ? std::optional(SourceCheck::Verdict::changed)
                                : std::nullopt);
        else if (found->sourceStanding == SourceStanding::silent)
            endCheck(check, SourceCheck::Verdict::silent);
        else if (check.heard && settling_.count(id) == 0)
            endCheck(check, SourceCheck::of(found->sourceStanding));
    }
}

void QueueModel::endCheck(Check& check, std::optional<SourceCheck::Verdict> verdict) {
    check.ended = true;
    check.verdict = verdict;
    check.loop->quit();
}

void QueueModel::stopChecking(const UUID& id) {
    if (const auto check = checks_.find(id); check != checks_.end() && !check->second.ended)
        endCheck(check->second, std::nullopt);
    aside_->abandon(id);
}

}  // namespace veltrin
