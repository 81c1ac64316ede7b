/*
 * Stands in for the engine behind the window: jobs live in a plain vector, and each operation
 * works on that vector at once instead of starting real work. Operations that act on a job by id
 * go through record first, so calls also holds requests that are then refused. Changes reach
 * observers through publish, which judges the originals again before it emits changed. put leaves
 * that to the caller, so a test sets up its jobs and then publishes.
 */
#include "FakeQueue.h"

#include <algorithm>

#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/SourceFacts.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin::test {

Job& FakeQueue::put(const std::string& source, JobState state) {
    Job job(randomUUID(), source);
    job.state = state;
    // Only these three states come with a copy: 1000 bytes down to 600. The paths are made up and
    // nothing is written to them.
    if (state == JobState::ready || state == JobState::unchanged || state == JobState::saved) {
        job.scratch = "/scratch/" + job.id.string();
        job.response = WorkerResult(Outcome::ready, "Balanced quality · original preserved", 1000,
                                    600, "result.png");
    }
    if (state == JobState::saved)
        job.saved = "/saved/" + job.source.filename().string();
    list.push_back(job);
    // The reference points into the vector, so a later put or add may leave it dangling.
    return list.back();
}

void FakeQueue::publish() {
    for (auto& job : list) {
        if (!job.sourceRead || !job.holdsCopyToSave())
            continue;
        auto verdict =
            SourceCheck::judge(job.sourceRead, job.sourceDigest, SourceFacts::look(job.source));
        // The cheap look comes first, and the content is read only when that look can't settle the
        // matter. If the content settles nothing either, the job keeps the standing it had.
        if (verdict == SourceCheck::Verdict::unsettled)
            verdict = SourceCheck::judge(job.sourceRead, job.sourceDigest,
                                         SourceFacts::content(job.source));
        if (const auto standing = SourceCheck::standing(verdict))
            job.sourceStanding = *standing;
        else if (verdict == SourceCheck::Verdict::changed)
            loseCopies(job);
    }
    // Emitted once, after the whole loop, so observers never see a list that is only partly
    // judged.
    emit changed();
}

// The response and any saved path stay; only the scratch copy and the alternatives go.
void FakeQueue::loseCopies(Job& job) {
    job.state = JobState::failed;
    job.detail = Refusals::originalChanged;
    job.scratch.reset();
    job.alternatives.clear();
}

Job* FakeQueue::find(const UUID& id) {
    for (auto& job : list)
        if (job.id == id)
            return &job;
    return nullptr;
}

void FakeQueue::record(const std::string& what, const UUID& id) {
    // Looks the name up now, so discard must record before it erases. An id not in the list gives
    // "save ?".
    const auto* found = job(id);
    calls.push_back(what + " " + (found ? found->source.filename().string() : "?"));
}

void FakeQueue::choose(const UUID& id, PreviewSlot slot) {
    record("choose", id);
    if (auto* found = find(id)) {
        found->chosen = slot;
        publish();
    }
}

void FakeQueue::clearAlert() {
    shownAlert.reset();
    publish();
}

void FakeQueue::setPreview(std::optional<UUID> job) {
    previewed = job;
    publish();
}

void FakeQueue::setShowsFeedback(bool shows) {
    feedback = shows;
    publish();
}

void FakeQueue::add(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        calls.push_back("add " + file.string());
        // Nothing checks for duplicates: the same file added twice makes two rows, each with its
        // own id.
        list.emplace_back(randomUUID(), file);
    }
    publish();
}

void FakeQueue::chooseFiles() {
    calls.push_back("choose files");
    if (choosing)
        choosing();
}

void FakeQueue::addGiven(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        calls.push_back("add given " + file.string());
        list.emplace_back(randomUUID(), file);
    }
    publish();
}

// Relies on the standing that the last publish or save left and doesn't look at the file itself.
bool FakeQueue::canSave(const UUID& id) const {
    const auto* found = job(id);
    return found && found->holdsCopyToSave() && found->sourceStanding == SourceStanding::asRead;
}

std::vector<Job> FakeQueue::savableRows() const {
    std::vector<Job> rows;
    std::copy_if(list.begin(), list.end(), std::back_inserter(rows),
                 [this](const Job& each) { return canSave(each.id); });
    return rows;
}

// The opposite of the test in clear: whatever clear would leave in the list holds updates back.
bool FakeQueue::canCheckForUpdates() const {
    return std::none_of(list.begin(), list.end(), [](const Job& each) {
        return each.hasWorkInFlight() || each.hasUnsavedCopy();
    });
}

QuitProtection FakeQueue::quitProtection() const {
    return QuitProtection::of(list);
}

bool FakeQueue::save(const UUID& id, std::optional<PreviewSlot>, bool choosingFolder) {
    record(choosingFolder ? "save to" : "save", id);
    auto* found = find(id);
    if (!found || !found->holdsCopyToSave())
        return false;
    // As the engine judges the original of a job whose run read it, but without reading it:
    // the same identity, or one moved with the same size, is the original here.
    const auto verdict = found->sourceRead
                             ? SourceCheck::judge(found->sourceRead, found->sourceDigest,
                                                  SourceFacts::look(found->source))
                             : SourceCheck::Verdict::same;
    if (verdict == SourceCheck::Verdict::changed) {
        loseCopies(*found);
        publish();
        return false;
    }
    // A verdict without a standing falls through and the copy is saved; a standing other than
    // asRead is kept on the job and refuses the save.
    if (const auto standing = SourceCheck::standing(verdict);
        standing && standing != SourceStanding::asRead) {
        found->sourceStanding = *standing;
        publish();
        return false;
    }
    found->state = JobState::saved;
    found->saved = "/saved/" + found->source.filename().string();
    publish();
    return true;
}

void FakeQueue::saveAll() {
    // savableRows returns copies, so the loop isn't disturbed when save changes and publishes the
    // list. "save all" comes after the single saves in calls.
    for (const auto& each : savableRows())
        save(each.id, std::nullopt, false);
    calls.push_back("save all");
}

bool FakeQueue::primaryAction(const UUID& id) {
    record("primary", id);
    // True means a save was tried, whatever save answered. calls then reads "primary a.png", "save
    // a.png".
    if (canSave(id) || (job(id) && job(id)->state == JobState::saved))
        return save(id, std::nullopt, false), true;
    return false;
}

void FakeQueue::removeOrCancel(const UUID& id) {
    const auto* found = job(id);
    // cancel and discard have opposite guards, so only one can act on a job. An unknown id goes to
    // discard, which records it and returns.
    if (found && isUnfinishedWork(found->state))
        cancel(id);
    else
        discard(id);
}

void FakeQueue::cancel(const UUID& id) {
    record("cancel", id);
    auto* found = find(id);
    if (!found || !isUnfinishedWork(found->state))
        return;
    found->state = JobState::cancelled;
    found->detail = "Original preserved.";
    publish();
}

void FakeQueue::discard(const UUID& id) {
    record("discard", id);
    const auto* found = job(id);
    if (!found || isUnfinishedWork(found->state))
        return;
    std::erase_if(list, [&](const Job& each) { return each.id == id; });
    publish();
}

void FakeQueue::clear() {
    calls.push_back("clear");
    std::erase_if(
        list, [](const Job& each) { return !each.hasWorkInFlight() && !each.hasUnsavedCopy(); });
    publish();
}

std::optional<std::filesystem::path> FakeQueue::dragCopy(const UUID& id) {
    record("drag", id);
    // Hands out the path the test put in dragged, not the job's own scratch copy.
    return canSave(id) ? dragged : std::nullopt;
}

void FakeQueue::shutdown() {
    calls.push_back("shutdown");
    isShutDown = true;
}

}  // namespace veltrin::test
