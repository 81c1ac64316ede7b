#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Veltrin/engine/QueueSetup.h"
#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/SourceCheck.h"
#include "VeltrinCore/domain/WorkItem.h"
#include "VeltrinCore/queue/MonotonicProgress.h"
#include "VeltrinCore/queue/QueueLanes.h"
#include "VeltrinCore/queue/QuitProtection.h"
#include "VeltrinCore/queue/SaveSession.h"
#include "VeltrinCore/queue/TimeLeft.h"
#include "VeltrinCore/wording/AppAlert.h"

class QEventLoop;
class QTimer;

namespace veltrin {

// What the Open panel for adding files shows and accepts.
struct OpenFilesRequest {
    std::string message;  // "Add PNG, JPEG, … files. Your originals stay untouched."
    std::string prompt;   // "Add"
    std::vector<std::string> extensions;  // lower case, without the dot, in the panel's order
};

// What the folder panel for saving shows: a panel that chooses (and may create) one folder.
struct SaveFolderRequest {
    std::string message;                               // SaveSession::message
    std::string prompt;                                // "Save Here"
    std::optional<std::filesystem::path> startFolder;  // none: the panel's own default
};

// The application's queue engine and the single source of truth for the list of files. It
// owns the job list every view observes, a private scratch root "Veltrin-<UUID>" in the
// temporary folder, and the lanes: one supervised worker process per running work item.
//
// Threads: made, used and destroyed on the main thread; every member runs there. Each running
// work item blocks one thread of a pool of the engine's own in the worker run; its completion
// comes back to the main thread through the event loop, so the engine needs a running
// QCoreApplication. The main thread never touches an original's file system: every look at an
// original and every read of one runs on a thread of its own (OriginalLooks) whose answer comes
// back the same way, and none is ever waited for. Every job's own run is polled for progress every
// 0.5 s: video and PDF jobs report from their start, a photo once its ladder searches. A run
// without reports (an image before it reports, a copy in another format) is credited as often with
// the elapsed share of its expected seconds at the pace the finished runs kept.
//
// Published state: jobs, bar, timeLeft, alert, preview, showsFeedback and revealing; each change of
// one emits its signal after the change. The window fills the hooks (the two panels and revealing
// files); without them the panels answer "cancelled" and nothing is shown.
//
// Destroying the engine neither stops workers nor deletes the root: shutdown() does, and is
// the engine's end.
class WorkSizing;
class AsideCalls;
class OriginalLooks;

class QueueModel : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds progressPeriod{500};
    // How often the originals of finished copies are looked at while any job holds one.
    static constexpr std::chrono::milliseconds lookPeriod{1000};
    // How long Save's check of an original runs before its row says so.
    static constexpr std::chrono::milliseconds checkShownAfter{250};
    // How long shutdown() waits for all worker groups together before deleting the root anyway.
    static constexpr std::chrono::milliseconds shutdownBound{3000};
    static constexpr const char* cancelledDetail = "Original preserved.";
    static constexpr const char* cancelledAlternative = "Canceled.";

    // Makes the scratch root (mode 0700), claims it and, when the setup says so, sweeps the
    // roots of dead instances on a background thread. A root that cannot be made is no error
    // here: every work item then fails with ScratchSweep::rootUnavailable.
    explicit QueueModel(QueueSetup setup = QueueSetup::standard(), QObject* parent = nullptr);
    ~QueueModel() override;

    // Published state.
    const std::vector<Job>& jobs() const { return jobs_; }
    const MonotonicProgress& bar() const { return bar_; }
    // The status line's time left, held so that it never climbs back without new files.
    const TimeLeft::Held& timeLeft() const { return timeLeft_; }
    const std::optional<AppAlert>& alert() const { return alert_; }
    void setAlert(std::optional<AppAlert> alert);
    const std::optional<UUID>& preview() const { return preview_; }
    void setPreview(std::optional<UUID> id);
    bool showsFeedback() const { return showsFeedback_; }
    void setShowsFeedback(bool shows);
    // The file being shown in the file manager, from the moment it is asked until the desktop
    // answers, and never longer than `revealingBound`: a desktop may hold its answer for as long
    // as the file manager it started stays open.
    const std::optional<std::filesystem::path>& revealing() const { return revealing_; }
    static constexpr std::chrono::milliseconds revealingBound{8000};

    // Whether files may be added now; the shell answers false while an update installs.
    std::function<bool()> mayAddFiles = [] { return true; };
    // The Open panel: the chosen files in the panel's order, none when cancelled.
    std::function<std::vector<std::filesystem::path>(const OpenFilesRequest&)> openFiles =
        [](const OpenFilesRequest&) { return std::vector<std::filesystem::path>{}; };
    // The folder panel of saving: the chosen folder, nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(const SaveFolderRequest&)> chooseFolder =
        [](const SaveFolderRequest&) { return std::optional<std::filesystem::path>{}; };
    // Shows a file in the file manager and calls its second argument once, on the main thread,
    // with whether anything showed it; FileReveal::show by default. A file not shown sets
    // `alert`.
    std::function<void(const std::filesystem::path&, std::function<void(bool shown)>)> reveal;

    const std::filesystem::path& root() const { return root_; }
    int laneCount() const { return setup_.laneCount; }
    bool isShuttingDown() const { return isShuttingDown_; }
    // The work items holding a lane now.
    std::vector<WorkItem> runningItems() const;
    // The job with this identifier, first in list order.
    const Job* job(const UUID& id) const;

    // Adding files. Each admitted file gets its row at once, queued, in the order offered
    // (files already queued or running and files offered twice are dropped silently; files past
    // the list's capacity are announced by `alert`). What lies at its path is asked off the main
    // thread, and only then does its job start (sized in the background for its expected
    // seconds), or go: a drag-out copy of this engine and a path that names no regular file are
    // dropped without a word. A job whose answer has not come after silenceBound stands
    // `silent` until it comes. Paths are taken as given. Does nothing after shutdown().
    void add(const std::vector<std::filesystem::path>& files);
    // The same for files given by name: each one that names nothing or no regular file is named
    // in the alert of files not added ("name: this file does not exist."), before any list-full
    // sentence, once every answer of the call has come.
    void addGiven(const std::vector<std::filesystem::path>& files);
    // Dropped or opened items: local file URLs become files, anything else is dropped.
    void add(const QList<QUrl>& urls);
    // Asks through `openFiles` and adds the answer, unless files may not be added now.
    void chooseFiles();
    static OpenFilesRequest openFilesRequest();

    // Starts every work item the lane rules and the scratch budget allow now.
    void pump();
    // Asks every lane of the job (its own run and its alternatives') to stop; returns at once.
    // Their completions follow later.
    void stopWorkers(const UUID& id);
    // Stops every worker, waiting at most shutdownBound for their groups to go, and deletes
    // the scratch root. From then on nothing starts and nothing is added.
    void shutdown();

    // The detail of the last skipped or failed job in the list.
    std::optional<std::string> lastErrorSentence() const;
    // What quitting now would lose: QuitProtection::of the list as the last looks left it (a
    // copy whose original was found changed is offered no more; one whose original is missing,
    // unreadable or silent counts: it is kept for when the original is back). Asks nothing of
    // the file system.
    QuitProtection quitProtection() const;
    // True when no lane runs and no job is pending or holds an unsaved copy.
    bool canCheckForUpdates() const;

    // Queue actions. Each looks its job up by identifier; an identifier not in the list does
    // nothing and answers false or nothing.
    //
    // Saves the slot's copy (without a slot: the chosen one) beside its original or where the
    // user picks, never replacing a file; a job already saved has its copy revealed instead.
    // True only when a copy was saved by this call. A failure sets `alert`.
    // The original is checked first (SourceCheck) and again once a folder was chosen, each time
    // off the main thread while the call waits in an event loop of its own, so the window stays
    // responsive (an original whose identity moved but not its size is read whole; the row says
    // so once that takes a moment, and `stopChecking` ends the call with nothing saved, as a
    // quit does): one with the content the copy was made from is saved; one missing,
    // unreadable or whose file system does not answer fails with its sentence and keeps the
    // job's copies for a later Save; one whose content changed fails with
    // Refusals::originalChanged and withholds them, once it has held still. A Save of a job whose
    // check is under way does nothing.
    // Save's checks of the folder the copy goes to and the copy's writing there run off the main
    // thread the same way, the job `savingCopy` once that takes a moment; `stopChecking` ends
    // that wait with nothing saved, and a copy whose writing ends afterwards is claimed by the
    // job if it still holds that copy unsaved (else the file is removed), so the window never
    // hides a copy it made.
    // Safe while the folder panel's event loop adds or removes jobs: `id` is taken by value.
    bool save(UUID id, std::optional<PreviewSlot> slot = std::nullopt, bool choosingFolder = false);
    // Ends Save's check of the job's original, or its wait on the copy's folder, if one is under
    // way, with nothing saved.
    void stopChecking(const UUID& id);
    // Saves every savable job's chosen copy, asking for a folder at most once; stops when the
    // user cancels that question. Failures are gathered into one `alert`.
    void saveAll();
    // Jobs that are ready or unchanged with a chosen copy, in list order.
    std::vector<Job> savableRows() const;
    // A job that holds a copy to save and whose original was, at the last look, at its place
    // and readable.
    bool canSave(const UUID& id) const;
    bool canPreview(const UUID& id) const;
    // Return on a row: saves (or reveals a saved copy), else opens the preview.
    bool primaryAction(const UUID& id);
    // Queues again the job's alternatives refused for lack of room and runs the pump.
    void previewOpened(const UUID& id);
    void choose(const UUID& id, const PreviewSlot& slot);
    // Queues an offered alternative that was never made or failed in a way worth retrying.
    void requestAlternative(const UUID& id, Alternative alternative);
    void removeOrCancel(const UUID& id);
    // A queued or running job becomes cancelled with "Original preserved."; its workers stop.
    void cancel(const UUID& id);
    // Removes a finished job with its copies; its running alternatives stop.
    void discard(const UUID& id);
    // Removes every finished job with nothing running, pending or unsaved.
    void clear();
    void showOriginal(const UUID& id);
    // A fresh drag-out copy of the job's chosen copy, or nothing: nothing either unless the
    // last look found the original with the content the copy was made from and nothing found
    // since waits to be settled (a drag cannot wait for the file system: it asks anew, for the
    // next drag).
    std::optional<std::filesystem::path> dragCopy(const UUID& id);

  signals:
    void jobsChanged();
    void barChanged();
    void alertChanged();
    void previewChanged();
    void showsFeedbackChanged();
    void revealingChanged();

  private:
    struct Lane;
    struct RunEnd;

    Job* find(const UUID& id);
    // Adds the offered items; nothing stands for an item that names no local file. `named`:
    // given by name, so that one naming no regular file is named in the alert.
    void addOffered(const std::vector<std::optional<std::filesystem::path>>& files,
                    bool named = false);
    // One add's files whose answers are awaited, and what its alert says.
    struct Arrivals;
    // What was found at the path of a file just added.
    struct Arrival;
    // The answer for the job `id`, at `place` among the files of `arrivals`: the job starts, or
    // goes.
    void arrived(const UUID& id, std::size_t place, const Arrival& found, Arrivals& arrivals);
    // After every change of the list: the bar follows, then observers hear of it.
    void published();
    void start(const WorkItem& item);
    void startPoll(Lane& lane, const UUID& id, const std::filesystem::path& scratch);
    // Credits every run that has not reported progress with its elapsed share.
    void showElapsedShares();
    void complete(const WorkItem& item, const RunEnd& end);
    void completeAlternative(Job& job, Alternative alternative, const RunEnd& end,
                             const std::filesystem::path& scratch);
    void completeJob(Job& job, const RunEnd& end);
    // Asks about the original of every job holding copies or withholding them (SourceCheck,
    // off the main thread); a job whose look has gone unanswered for silenceBound stands
    // `silent`; one whose original is found with other content fails with
    // Refusals::originalChanged once it has held still, its copies withheld until the original
    // holds their content again. Runs every lookPeriod while any job holds or withholds copies;
    // the answers come to `heard`.
    void lookAtOriginals();
    // Marks the job's original silent once its look, or the question of its arrival, has waited
    // silenceBound; true if it changed.
    bool noticeSilence(Job& job);
    // Ready or unchanged, with a copy of its own or a made alternative in the scratch root.
    static bool holdsCopies(const Job& job);
    // For a job whose original no longer holds the content its copies were made from: none of
    // them may be saved, so its other runs stop and it fails with Refusals::originalChanged. Its
    // copies are withheld rather than removed (`read`: the identity of the original whose other
    // content was read, if one was), and offered again should the original come back to their
    // content. The caller publishes.
    void withholdCopies(Job& job, std::optional<SourceIdentity> read);
    // A look at the original of a job whose copies are withheld: found with the content they were
    // made from, the job holds them again as it did. An original of their size is read for its
    // content, once for each identity it is found with. True when the job changed.
    bool hearWithheld(Job& job, const SourceLook& found);
    // Removes the withheld copies of a job leaving the list.
    void forgetWithheld(const UUID& id);
    // Asks how the job's original is now; the answer comes later, to `heard`.
    void lookAt(const Job& job);
    // An answer about `source`, numbered as OriginalLooks numbered it: every job of that
    // original holding copies hears it, then Save's checks are reviewed.
    void heard(const std::filesystem::path& source, const SourceLook& found, std::uint64_t number);
    // What an answer does to the job: its standing follows, a file found with the content it was
    // read with becomes the original, and one found otherwise is settled (`settle`). True when
    // the job changed. The caller publishes.
    bool hear(Job& job, const SourceLook& found);
    // Shows the job's other copy that failed, once an answer asked after the failure (numbered
    // `number`) tells its original is there; one away is offered again, for when it is back.
    // True when the job changed.
    bool hearFailedAlternative(Job& job, std::uint64_t number);
    // An original found with another identity than the one read: the same size is read for its
    // content at once, which settles it when it matches; other content or another size withholds
    // the copies once the file has held still for stillPeriod, not before (it may be caught
    // while it is written). True when the job changed.
    bool settle(Job& job, const SourceLook& found);
    // Save's check: asks anew how the job's original is and waits, in an event loop of its own
    // so the window stays responsive, until an answer given after the call settles it; meanwhile
    // the job is `checkingOriginal` once checkShownAfter has passed. Nothing when it was cut
    // short: stopped (`stopChecking`), the job gone or saved, the application quitting, or a
    // check of the job already under way.
    std::optional<SourceCheck::Verdict> checkOriginal(const UUID& id);
    // Ends every check whose job's original has settled, gone silent, lost its copies or gone.
    void reviewChecks();
    struct Check;
    static void endCheck(Check& check, std::optional<SourceCheck::Verdict> verdict);
    // Keeps the looks at originals running exactly while some job holds copies or arrives.
    void followOriginals();
    void sizeLater(const UUID& id, const std::filesystem::path& source);
    // The lanes and the processors they share; without a processor count, as many as keep every
    // lane's share above what any work needs.
    QueueLanes::Cores laneCores() const;
    bool hasLane(const UUID& id) const;
    std::optional<SaveSession::Outcome> save(UUID id, std::optional<PreviewSlot> slot,
                                             bool choosingFolder, SaveSession& session);
    // The saving effects of the setup, each run for the job being saved off the main thread
    // (`aside`).
    SaveSession::Effects asideEffects();
    // Runs `work` off the main thread for the job being saved and waits for it; throws
    // SaveSession::Stopped when that wait was ended first, and `late` hears its answer then.
    template <class Answer>
    Answer aside(std::function<Answer()> work, std::function<void(const Answer&)> late = {});
    // A copy of `id` written after its wait was ended: the job takes it while it holds that copy
    // unsaved, else the file goes.
    void savedLate(const UUID& id, const std::filesystem::path& copy, std::int64_t bytes);
    // Why a copy of `source` cannot go beside it, as found off the main thread when it was
    // added; nothing while unknown.
    std::optional<SaveSession::Question::Kind> obstacleOf(
        const std::filesystem::path& source) const;
    // Finds off the main thread whether the copies of the job `id` go beside its original.
    void findObstacle(const UUID& id, const std::filesystem::path& source);
    void markSaved(Job& job, const std::filesystem::path& copy, std::int64_t bytes);
    // The session of a command saving the copies of `originals`, in its order, all of them
    // smaller than their originals when `smaller`.
    SaveSession session(std::vector<std::filesystem::path> originals, bool smaller);
    // The folder panel's request when the copy of `source` asks `question`: it names that copy
    // and every later one of `originals` whose folder is known not to take it, and starts where
    // the copy can go: the original's folder for a copy the user chose to place, when that
    // folder takes it; else the folder chosen last; else the panel's own default.
    SaveFolderRequest folderRequest(const SaveSession::Question& question,
                                    const std::filesystem::path& source,
                                    const std::vector<std::filesystem::path>& originals,
                                    bool smaller) const;
    void revealFile(const std::filesystem::path& file);
    // Ends `revealing` for the reveal numbered `reveal`, unless a later one has begun.
    void revealEnded(std::uint64_t reveal);

    QueueSetup setup_;
    std::unique_ptr<WorkSizing> sizing_;
    std::vector<Job> jobs_;
    MonotonicProgress bar_;
    TimeLeft::Held timeLeft_;
    QTimer* elapsedTick_;
    QTimer* lookTick_;
    // Asks the file system about originals; answers come to `heard`.
    OriginalLooks* looks_;
    // Saving's calls to the file system of an original's folder, and where each add found
    // copies cannot go beside their originals.
    AsideCalls* aside_;
    std::map<std::filesystem::path, SaveSession::Question::Kind> obstacles_;
    // Since when each arriving job's answer is awaited.
    std::map<UUID, Clock::TimePoint> arriving_;
    // The job whose copy is being saved, and that copy's size.
    std::optional<UUID> saving_;
    std::int64_t savingBytes_ = 0;
    // An original found other than read, until it settles: the identity last found, since when
    // it has been found so, and the digest of its content once read (other than the copies').
    struct Settling {
        SourceIdentity seen;
        Clock::TimePoint since;
        std::optional<std::string> digest;
    };
    std::map<UUID, Settling> settling_;
    // The copies of jobs whose original settled on other content, as each job held them, and
    // the identity of the original last read for its content.
    struct Withheld {
        Job job;
        std::optional<SourceIdentity> read;
    };
    std::map<UUID, Withheld> withheld_;
    // Save's checks under way, by job.
    struct Check {
        QEventLoop* loop = nullptr;
        std::uint64_t wanted = 0;  // the number of the first answer that settles it
        bool heard = false;
        bool ended = false;
        std::optional<SourceCheck::Verdict> verdict;  // nothing: stopped
    };
    std::map<UUID, Check> checks_;
    // Other copies that failed, held back until a look at their job's original tells whether it
    // was there: one that failed for an original gone away is offered again, not failed.
    struct FailedAlternative {
        Alternative alternative;
        AlternativeState state;
        std::uint64_t wanted = 0;  // the number of the first answer that tells
    };
    std::map<UUID, FailedAlternative> failedUnheard_;
    std::optional<AppAlert> alert_;
    std::optional<UUID> preview_;
    bool showsFeedback_ = false;
    std::optional<std::filesystem::path> revealing_;
    std::uint64_t reveals_ = 0;
    std::optional<std::filesystem::path> lastFolder_;  // the folder panel's last answer
    std::map<WorkItem, std::shared_ptr<Lane>> lanes_;
    bool isShuttingDown_ = false;
    std::filesystem::path root_;
    bool rootMade_ = false;
};

}  // namespace veltrin
