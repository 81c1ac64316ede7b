// The queue engine's actions on single jobs and on the list: saving, previews, alternatives,
// cancelling, discarding, clearing, showing files and dragging copies out.
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "Veltrin/engine/AsideCalls.h"
#include "Veltrin/engine/DragCopy.h"
#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

// Errors are dropped folder by folder, so one that cannot be removed does not keep the rest from
// going.
void removeFolders(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

}  // namespace

// Builds the session that one Save command works through. Its question opens the folder panel with
// a request from folderRequest, and its file system calls are those of asideEffects, so they run
// off the main thread.
SaveSession QueueModel::session(std::vector<fs::path> originals, bool smaller) {
    QPointer<QueueModel> engine(this);
    auto ask = [engine, originals = std::move(originals), smaller](
                   const SaveSession::Question& question, const fs::path& source) {
        // The panel runs an event loop, in which this model may be destroyed. The guarded pointer
        // is therefore checked before the panel and again after it, before lastFolder_ is written.
        if (!engine)
            return std::optional<fs::path>{};
        const auto folder =
            engine->chooseFolder(engine->folderRequest(question, source, originals, smaller));
        if (engine && folder)
            engine->lastFolder_ = folder;
        return folder;
    };
    return SaveSession(ask, asideEffects());
}

// Wraps each of the saving effects in aside, so the session can call them as plain functions that
// return an answer while the work runs on another thread. Only publish passes a late handler: a
// check that answers after its wait was abandoned has nothing to hand over, but a published copy
// does.
SaveSession::Effects QueueModel::asideEffects() {
    const auto& effects = setup_.saving;
    auto folderCheck = [this](std::function<bool(const fs::path&)> check) {
        return [this, check](const fs::path& folder) {
            return aside<bool>([check, folder] { return check(folder); });
        };
    };
    return {folderCheck(effects.isWritable), folderCheck(effects.isTemporary),
            [this, same = effects.isSameFolder](const fs::path& a, const fs::path& b) {
                return aside<bool>([same, a, b] { return same(a, b); });
            },
            [this, publish = effects.publish](const fs::path& artifact, const std::string& name,
                                              const fs::path& folder, Publication::Naming naming) {
                // Both are copied now because the late handler runs after the wait, when saving_
                // may be empty or name another row.
                const auto id = *saving_;
                const auto bytes = savingBytes_;
                return aside<fs::path>(
                    [publish, artifact, name, folder, naming] {
                        return publish(artifact, name, folder, naming);
                    },
                    [this, id, bytes](const fs::path& copy) { savedLate(id, copy, bytes); });
            }};
}

// Runs one piece of work for the row in saving_, which must be set, and returns its answer as if
// it had been called directly. An exception from the work is thrown again here on the main thread;
// an abandoned wait or a shutdown throws Stopped instead.
template <class Answer>
Answer QueueModel::aside(std::function<Answer()> work, std::function<void(const Answer&)> late) {
    const auto id = *saving_;
    if (isShuttingDown_)
        throw SaveSession::Stopped{};
    struct Outcome {
        std::optional<Answer> answer;
        std::exception_ptr error;
    };
    // Shared, since after an abandoned wait the thread still writes its result here when this call
    // has long returned.
    auto outcome = std::make_shared<Outcome>();
    // Most calls answer at once; only one that takes a moment shows on the row.
    QTimer shown;
    shown.setSingleShot(true);
    connect(&shown, &QTimer::timeout, this, [this, id] {
        // The row is looked up by id each time, as the list may change while the wait's event loop
        // runs.
        if (Job* saving = find(id)) {
            saving->savingCopy = true;
            published();
        }
    });
    shown.start(checkShownAfter);
    const bool ended = aside_->wait(
        id,
        [outcome, work = std::move(work)] {
            try {
                // An exception that left the thread's function would end the whole program, so it
                // is kept and carried over.
                outcome->answer = work();
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        [outcome, late = std::move(late)] {
            // Work that ended in an exception has no answer, and so nothing to report late.
            if (late && outcome->answer)
                late(*outcome->answer);
        });
    shown.stop();
    // Publishes only if the timer had marked the row, so a quick call causes no update at all.
    if (Job* saving = find(id); saving != nullptr && saving->savingCopy) {
        saving->savingCopy = false;
        published();
    }
    // Checked before outcome is read: when the wait ended early, the thread may still be writing
    // to it.
    if (!ended)
        throw SaveSession::Stopped{};
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return *outcome->answer;
}

// Takes a copy whose publishing ended after its wait was abandoned. It either becomes the row's
// saved copy, just as in a Save that was waited for, or is removed again, so no file is left that
// the window does not show.
void QueueModel::savedLate(const UUID& id, const fs::path& copy, std::int64_t bytes) {
    // The copy is whole once it has its name, so the row can say so now; a cancelled Save said
    // only that nothing was claimed saved, which held until this moment.
    if (Job* job = find(id); job != nullptr && !job->saved && holdsCopies(*job)) {
        stopWorkers(id);
        markSaved(*job, copy, bytes);
        published();
        pump();
        return;
    }
    // No row holds it any more, or another Save saved it meanwhile: a file the window cannot
    // show goes, on a thread of its own as the share may hang again.
    std::thread([copy] {
        std::error_code ignored;
        fs::remove(copy, ignored);
    }).detach();
}

// Puts together the text and the start folder for the panel. With originals a, b and c and a
// question about b, the message names b with its question, and c only if obstacleOf finds
// something; a came earlier and is passed over.
SaveFolderRequest QueueModel::folderRequest(const SaveSession::Question& question,
                                            const fs::path& source,
                                            const std::vector<fs::path>& originals,
                                            bool smaller) const {
    // The copy that asked, then every later copy of the command known not to go beside its
    // original, each with its own reason.
    std::vector<SaveSession::Asked> asked{{source.filename().string(), question}};
    auto later = std::find(originals.begin(), originals.end(), source);
    for (; later != originals.end(); ++later) {
        const auto obstacle = obstacleOf(*later);
        // The source itself is skipped because it already heads the list with the question it
        // raised.
        if (*later != source && obstacle)
            asked.push_back({later->filename().string(), {*obstacle, {}}});
    }
    SaveFolderRequest request{SaveSession::message(asked, smaller), "Save Here", lastFolder_};
    // The panel starts beside the original only when that was the folder asked for and nothing
    // stands against it; otherwise it starts at the last folder chosen.
    if (question.kind == SaveSession::Question::Kind::chosen && !obstacleOf(source))
        request.startFolder = source.parent_path();
    return request;
}

// Saves one row within a session that may span several. Nothing is returned when there is nothing
// to save: the row is gone, already saved or without a candidate. Otherwise the outcome tells
// whether it was saved, cancelled or failed, and raising an alert is left to the caller.
std::optional<SaveSession::Outcome> QueueModel::save(UUID id, std::optional<PreviewSlot> slot,
                                                     bool choosingFolder, SaveSession& session) {
    const Job* found = job(id);
    if (found == nullptr || found->saved)
        return std::nullopt;
    const auto candidate = slot ? found->candidate(*slot) : found->chosenCandidate();
    if (!candidate)
        return std::nullopt;
    // The folder panel runs its own event loop, where files handed over or dropped reshape
    // the list: the session works on copies, and the job is looked up again afterwards.
    const auto source = found->source;
    // The check of the original at saving time: no verdict counts as cancelled, a verdict with a
    // sentence as failed, and an empty result raises no objection.
    const auto original = [this, id]() -> std::optional<SaveSession::Outcome> {
        const auto verdict = checkOriginal(id);
        if (!verdict)
            return SaveSession::Outcome::cancelled();
        if (const auto sentence = SourceCheck::notSaved(*verdict))
            return SaveSession::Outcome::failed(*sentence);
        return std::nullopt;
    };
    // Another row's Save may run inside this one's waits: each restores the one it interrupted.
    const auto interrupted = std::exchange(saving_, id);
    const auto interruptedBytes = std::exchange(savingBytes_, candidate->bytes());
    const auto outcome = session.save(candidate->artifact(), source, choosingFolder, original);
    saving_ = interrupted;
    savingBytes_ = interruptedBytes;
    if (outcome.kind != SaveSession::Outcome::Kind::saved)
        return outcome;
    stopWorkers(id);
    // The row may have left the list during the waits. The copy is saved all the same, so the
    // outcome is returned either way.
    if (Job* job = find(id))
        markSaved(*job, outcome.url, candidate->bytes());
    published();
    pump();
    return outcome;
}

// Turns a row into a saved one and gives up its scratch folders. They are listed and removed
// first, before scratch is reset. Of the alternatives only those still running keep their entry.
void QueueModel::markSaved(Job& job, const fs::path& copy, std::int64_t bytes) {
    removeFolders(job.ownedScratch());
    job.saved = copy;
    job.state = JobState::saved;
    job.detail = copy.string();
    job.savedBytes = bytes;
    job.scratch.reset();
    std::erase_if(job.alternatives, [](const auto& entry) {
        return !std::holds_alternative<AlternativeState::Running>(entry.second.value());
    });
}

// The Save of a single row, with its alerts. True means that this call saved a copy: a row saved
// earlier has its file shown and gives false. Only a failure raises an alert, since a cancelled
// Save was the user's own doing.
bool QueueModel::save(UUID id, std::optional<PreviewSlot> slot, bool choosingFolder) {
    const Job* found = job(id);
    if (found == nullptr)
        return false;
    if (found->saved) {
        revealFile(*found->saved);
        return false;
    }
    const auto copy = slot ? found->candidate(*slot) : found->chosenCandidate();
    const auto weight = copy ? found->weigh(*copy) : std::nullopt;
    // A copy that cannot be weighed is treated as smaller in the panel's wording; only one known
    // not to be lighter changes it.
    auto command = session({found->source}, !weight || weight->isLighter());
    const auto outcome = save(id, slot, choosingFolder, command);
    if (!outcome)
        return false;
    if (outcome->kind == SaveSession::Outcome::Kind::failed)
        setAlert(AppAlert::notSaved(outcome->sentence));
    return outcome->kind == SaveSession::Outcome::Kind::saved;
}

// Saves the rows one after another through a single session and gathers the failures into one
// alert at the end. The rows are copies taken at the start, as the waits may change jobs_; each
// save looks its row up again by id.
void QueueModel::saveAll() {
    const auto rows = savableRows();
    if (rows.empty())
        return;
    // One row without a lighter copy is enough to make this false for the whole command.
    const bool smaller = std::all_of(rows.begin(), rows.end(),
                                     [](const Job& row) { return row.holdsLighterCopy(); });
    std::vector<fs::path> originals;
    for (const auto& row : rows)
        originals.push_back(row.source);
    auto command = session(std::move(originals), smaller);
    std::vector<AppAlert::Unsaved> failures;
    for (const auto& row : rows) {
        const auto outcome = save(row.id, std::nullopt, false, command);
        // A row that went or was saved in the meantime gives no outcome, and is passed over like a
        // saved one.
        if (!outcome || outcome->kind == SaveSession::Outcome::Kind::saved)
            continue;
        if (outcome->kind == SaveSession::Outcome::Kind::failed)
            failures.push_back({ConsoleReport::name(row.source.filename()), outcome->sentence});
        // A cancelled command ends the loop, but failures gathered before it are still reported.
        if (command.isCancelled())
            break;
    }
    if (auto alert = AppAlert::notSaved(failures))
        setAlert(*alert);
}

std::vector<Job> QueueModel::savableRows() const {
    std::vector<Job> rows;
    std::copy_if(jobs_.begin(), jobs_.end(), std::back_inserter(rows),
                 [](const Job& job) { return job.holdsCopyToSave(); });
    return rows;
}

// Holding a copy is not enough: the original must also stand as it was read.
bool QueueModel::canSave(const UUID& id) const {
    const Job* found = job(id);
    return found != nullptr && found->holdsCopyToSave() &&
           found->sourceStanding == SourceStanding::asRead;
}

bool QueueModel::canPreview(const UUID& id) const {
    const Job* found = job(id);
    if (found == nullptr ||
        (found->state != JobState::ready && found->state != JobState::unchanged))
        return false;
    return PreviewChoices(*found, found->chosen).offersACopy();
}

// Saving comes before previewing when a row allows both. A saved row goes through save too, which
// then shows its file. True means that an action was taken, even if the Save is then cancelled or
// fails.
bool QueueModel::primaryAction(const UUID& id) {
    const Job* found = job(id);
    if (found == nullptr)
        return false;
    if (canSave(id) || found->state == JobState::saved) {
        save(id);
        return true;
    }
    if (canPreview(id)) {
        setPreview(id);
        return true;
    }
    return false;
}

void QueueModel::previewOpened(const UUID& id) {
    Job* found = find(id);
    if (found == nullptr)
        return;
    found->awaitAlternatives();
    published();
    pump();
}

void QueueModel::choose(const UUID& id, const PreviewSlot& slot) {
    Job* found = find(id);
    if (found == nullptr)
        return;
    found->chosen = slot;
    published();
}

// A request is taken only if the original stands as read, the state of any earlier request allows
// another and the job offers this alternative. It is merely queued here; pump is called to get the
// work going.
void QueueModel::requestAlternative(const UUID& id, Alternative alternative) {
    Job* found = find(id);
    // Made from the original: none can be while it is away.
    if (found == nullptr || found->sourceStanding != SourceStanding::asRead)
        return;
    const auto entry = found->alternatives.find(alternative);
    const auto state = entry == found->alternatives.end()
                           ? std::nullopt
                           : std::optional<AlternativeState>(entry->second);
    if (!AlternativeState::mayRequest(state))
        return;
    const auto offered = found->offeredAlternatives();
    if (std::find(offered.begin(), offered.end(), alternative) == offered.end())
        return;
    // Replaces the entry of an earlier request, so an alternative has one state at a time.
    found->alternatives.insert_or_assign(alternative, AlternativeState::queued());
    published();
    pump();
}

void QueueModel::removeOrCancel(const UUID& id) {
    const Job* found = job(id);
    if (found == nullptr)
        return;
    if (isUnfinishedWork(found->state))
        cancel(id);
    else
        discard(id);
}

void QueueModel::cancel(const UUID& id) {
    Job* found = find(id);
    if (found == nullptr || !isUnfinishedWork(found->state))
        return;
    // Set before the workers are stopped, so whatever looks at the row meanwhile finds it
    // cancelled.
    found->state = JobState::cancelled;
    found->detail = cancelledDetail;
    published();
    stopWorkers(id);
    pump();
}

// Removes a row with all it keeps on disk. Unfinished work is refused, so it has to be cancelled
// first.
void QueueModel::discard(const UUID& id) {
    const Job* found = job(id);
    if (found == nullptr || isUnfinishedWork(found->state))
        return;
    stopWorkers(id);
    // Done while found still points into jobs_; the erase below ends that.
    removeFolders(found->ownedScratch());
    forgetWithheld(id);
    DragCopy::discard(root_, id);
    std::erase_if(jobs_, [&](const Job& each) { return each.id == id; });
    published();
    pump();
}

// Keeps a row that has a lane, work in flight or an unsaved copy, and removes the others along
// with their folders. A saved row with nothing running goes, while one whose copy was never saved
// stays. The kept rows are gathered apart, so jobs_ is not changed while it is walked.
void QueueModel::clear() {
    std::vector<Job> kept;
    for (const auto& each : jobs_) {
        if (hasLane(each.id) || each.hasWorkInFlight() || each.hasUnsavedCopy()) {
            kept.push_back(each);
            continue;
        }
        removeFolders(each.ownedScratch());
        forgetWithheld(each.id);
        DragCopy::discard(root_, each.id);
    }
    jobs_ = std::move(kept);
    published();
    pump();
}

void QueueModel::showOriginal(const UUID& id) {
    if (const Job* found = job(id))
        revealFile(found->source);
}

// Makes a copy for a drag, under the same conditions as saving. Nothing is returned when the row
// cannot offer one.
std::optional<fs::path> QueueModel::dragCopy(const UUID& id) {
    Job* found = find(id);
    if (found == nullptr || !canSave(id))
        return std::nullopt;
    // A drag cannot wait for the file system: it goes by the last look and asks anew.
    lookAt(*found);
    // Checked after lookAt, so a job that is in settling_ by then gives no copy.
    if (settling_.count(id) > 0)
        return std::nullopt;
    try {
        return DragCopy::make(*found->chosenCandidate(), found->source.filename().string(), root_,
                              id);
    } catch (const std::exception&) {
        // A copy that cannot be made means that no drag starts; the error goes no further.
        return std::nullopt;
    }
}

}  // namespace veltrin
