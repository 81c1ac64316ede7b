/*
 * Runs a list of files through worker processes and carries each result back into the list. An
 * added file first gets a row, then a question asked off the main thread decides in arrived()
 * whether it stays, and pump() starts whatever the lane rules and the scratch budget allow.
 * start() blocks a pool thread for the run, whose RunEnd returns through the event loop to
 * complete(), which frees the lane and pumps again. The steps share jobs_ and lanes_, and
 * published() brings the bar and the time left in line before observers hear of a change. Answers
 * arrive late, so callbacks carry a job's identifier and look it up again.
 */
#include "Veltrin/engine/QueueModel.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <variant>

#include "Veltrin/engine/AsideCalls.h"
#include "Veltrin/engine/DragCopy.h"
#include "Veltrin/engine/FileReveal.h"
#include "Veltrin/engine/OriginalLooks.h"
#include "Veltrin/engine/ScratchRoots.h"
#include "Veltrin/engine/WorkSizing.h"
#include "Veltrin/engine/WorkerRun.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/SourceKind.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/queue/BatchProgress.h"
#include "VeltrinCore/queue/QueueAdmission.h"
#include "VeltrinCore/queue/QueueLanes.h"
#include "VeltrinCore/queue/ScratchSweep.h"
#include "VeltrinCore/queue/WorkEstimate.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/wording/ErrorFallback.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/ProgressFile.h"
#include "VeltrinPlatform/files/RegularFiles.h"
#include "VeltrinPlatform/files/ScratchFolders.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin {

namespace fs = std::filesystem;
// Stays in lanes_ from start() until complete(), even after its job has left the list or its
// worker was told to stop.
struct QueueModel::Lane {
    // Shared with the pool thread, so the process object outlives the lane if the run is still
    // going when the lane is dropped.
    std::shared_ptr<WorkerProcess> process;
    fs::path scratch;
    Clock::TimePoint started;
    // Null for a run that makes a copy in another format. Otherwise startPoll() sets it and
    // complete() stops and deletes it.
    QTimer* poll = nullptr;
    // Credited with the elapsed share of its expected seconds until it reports progress.
    bool guessed = false;
};

// How a worker run ended, as values the main thread can take: a result, or the sentence of
// the error that ended it.
struct QueueModel::RunEnd {
    // Empty when the run threw; `error` then holds the sentence.
    std::optional<WorkerResult> result;
    std::optional<SourceIdentity> original;  // the reading of the original the result is of
    std::optional<std::string> digest;       // and the digest of the content it is of
    bool cancelled = false;
    std::string error;
};

namespace {

// Each running item blocks one thread for its worker's whole life, so lanes get threads of
// their own and never wait behind (or hold up) the sizing and sweeping, which run elsewhere.
// It lives as long as the process: a run still going when its engine goes keeps its thread.
QThreadPool& lanePool() {
    // Never deleted: QThreadPool's destructor waits for its threads, so a worker still running
    // would hold up the exit of the process.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        // A run beyond this number would queue in the pool with its lane already taken and its
        // start time already counting.
        made->setMaxThreadCount(64);
        return made;
    }();
    return *pool;
}

// The error_code overload reports failure without throwing, so a folder that cannot be deleted
// does not interrupt the completion or shutdown that asked for it.
void removeQuietly(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

bool isVideoOrPDF(const fs::path& source) {
    const auto kind = SourceKind::classify(source.string(), std::nullopt).kind;
    return kind == SourceKind::Case::video || kind == SourceKind::Case::pdf;
}

// On failure file_size returns the largest uintmax_t, which the cast would turn into -1 bytes; the
// check gives nothing instead.
std::optional<std::int64_t> sizeOf(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    if (error)
        return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

}  // namespace

// Members are initialized in the order they are declared, and setup_ comes first. The others must
// read setup_, because the parameter `setup` has been moved from by then.
QueueModel::QueueModel(QueueSetup setup, QObject* parent)
    : QObject(parent),
      setup_(std::move(setup)),
      sizing_(std::make_unique<WorkSizing>(setup_.sizingHelper, *setup_.runner, *setup_.clock)),
      elapsedTick_(new QTimer(this)),
      lookTick_(new QTimer(this)),
      looks_(new OriginalLooks(
          *setup_.clock,
          [this](const fs::path& source, const SourceLook& found, std::uint64_t number) {
              heard(source, found, number);
          },
          this)),
      aside_(new AsideCalls(this)) {
    // A default that the window may replace. It is set here rather than in the header because it
    // needs `this` and FileReveal.
    reveal = [this](const fs::path& file, std::function<void(bool)> answered) {
        FileReveal::show(file, this, std::move(answered));
    };
    // Only configured here: start() sets this timer going for a run without reports, and
    // showElapsedShares() stops it when none is left.
    elapsedTick_->setInterval(progressPeriod);
    connect(elapsedTick_, &QTimer::timeout, this, &QueueModel::showElapsedShares);
    lookTick_->setInterval(lookPeriod);
    connect(lookTick_, &QTimer::timeout, this, &QueueModel::lookAtOriginals);
    try {
        root_ = ScratchRoots::create(setup_.temporaryFolder);
        // Reached only when create() did not throw. While it is false, start() ends each run with
        // a refusal and shutdown() leaves the path alone.
        rootMade_ = true;
    } catch (const std::exception&) {
        // Never a folder someone else made: without a root of its own nothing runs.
        root_ = ScratchRoots::newRoot(setup_.temporaryFolder);
    }
    if (setup_.sweepsOldRoots)
        ScratchRoots::sweepInBackground(setup_.temporaryFolder, root_);
}

// Defined here because the unique_ptr member needs WorkSizing to be a complete type when it is
// destroyed, and the header only declares it.
QueueModel::~QueueModel() = default;

// Signals even when the value is the same as before, so the same alert set twice is announced
// twice.
void QueueModel::setAlert(std::optional<AppAlert> alert) {
    alert_ = std::move(alert);
    emit alertChanged();
}

void QueueModel::setPreview(std::optional<UUID> id) {
    preview_ = id;
    emit previewChanged();
}

void QueueModel::setShowsFeedback(bool shows) {
    showsFeedback_ = shows;
    emit showsFeedbackChanged();
}

// A snapshot in the map's key order, not in the order the runs began.
std::vector<WorkItem> QueueModel::runningItems() const {
    std::vector<WorkItem> items;
    for (const auto& entry : lanes_)
        items.push_back(entry.first);
    return items;
}

// The pointer leads into the jobs_ vector: adding or removing a job can leave it dangling, so it
// must not be kept across published() or any other call that may change the list.
const Job* QueueModel::job(const UUID& id) const {
    auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == id; });
    return found == jobs_.end() ? nullptr : &*found;
}

// The const_cast is sound because this method is not const, so the job it finds belongs to a list
// that may be changed.
Job* QueueModel::find(const UUID& id) {
    return const_cast<Job*>(std::as_const(*this).job(id));
}

// Bar, time left and the looks at originals are all brought up to date before the first signal, so
// a slot reads values that agree. Slots may call back into the model and change the list, so
// callers must not rely on a Job pointer afterwards.
void QueueModel::published() {
    const bool settled = std::none_of(jobs_.begin(), jobs_.end(),
                                      [](const Job& j) { return isUnfinishedWork(j.state); });
    // Kept for comparison: jobsChanged goes out each time, barChanged only when the bar really
    // moved.
    const auto before = bar_;
    bar_.update(BatchProgress::fraction(jobs_), settled);
    timeLeft_.update(TimeLeft::ofRunningList(jobs_), TimeLeft::pendingJobs(jobs_),
                     TimeLeft::longestOwnSecondsLeft(jobs_));
    followOriginals();
    emit jobsChanged();
    if (!(bar_ == before))
        emit barChanged();
}

struct QueueModel::Arrival {
    // A view that travels between threads and is read later, so it must point at text that
    // outlives the call that found it.
    std::optional<std::string_view> whyNotTaken;  // a path naming nothing or no regular file
    bool isDragCopy = false;
    std::optional<std::int64_t> bytes;
};

// Shared by the answers to one addOffered() call, so that its refused files end up in one alert
// instead of one each.
struct QueueModel::Arrivals {
    bool named = false;
    std::map<std::size_t, std::string> notTaken;  // by place among the files added, in order
    std::optional<std::string> refusal;
    // Starts at the number of admitted files and drops by one with each answer: three files give
    // 3, 2, 1, and at 0 the alert may be shown.
    std::size_t awaited = 0;
    bool addedAny = false;
};

// Rows are added and published before any path is looked at, so a slow disk does not delay their
// appearance.
void QueueModel::addOffered(const std::vector<std::optional<fs::path>>& files, bool named) {
    if (isShuttingDown_)
        return;
    if (!mayAddFiles()) {
        setAlert(AppAlert{"Nothing was added",
                          "Veltrin is installing an update and will relaunch. Add these files "
                          "again after it opens."});
        return;
    }
    const auto admission = QueueAdmission::admit(files, jobs_);
    auto arrivals = std::make_shared<Arrivals>(
        Arrivals{named, {}, admission.refusal, admission.accepted.size(), false});
    // The identifiers are kept apart from jobs_ because observers of published() may already have
    // changed the list when the questions are asked below.
    std::vector<UUID> added;
    for (const auto& file : admission.accepted) {
        Job job(randomUUID(), file);
        job.arriving = true;
        arriving_.emplace(job.id, setup_.clock->now());
        added.push_back(job.id);
        jobs_.push_back(job);
    }
    if (!added.empty())
        published();
    // A refusal such as a full list is announced at once, without waiting for the answers about
    // the admitted files.
    if (auto alert = AppAlert::notAdded({}, admission.refusal, !added.empty()))
        setAlert(*alert);
    for (std::size_t i = 0; i < added.size(); ++i) {
        // Written by the question off the main thread and read by the answer on it; the shared
        // pointer keeps it alive between the two. The question works on copies of the path and the
        // root, so it touches no member.
        auto found = std::make_shared<Arrival>();
        aside_->ask(
            [found, file = admission.accepted[i], root = root_] {
                *found = {whyNotTaken(file), DragCopy::isDragCopy(file, root), sizeOf(file)};
            },
            [this, found, arrivals, i, id = added[i]] { arrived(id, i, *found, *arrivals); });
    }
}

void QueueModel::arrived(const UUID& id, std::size_t place, const Arrival& found,
                         Arrivals& arrivals) {
    // Both steps come before the lookup, so a file whose job was removed in the meantime still
    // counts as answered and cannot hold back the alert.
    arriving_.erase(id);
    --arrivals.awaited;
    if (Job* job = find(id)) {
        if (found.whyNotTaken || found.isDragCopy) {
            // The sentence is built before the job is erased, since it reads the job's source. A
            // drag-out copy that is otherwise a regular file goes without a word even when it was
            // given by name.
            if (arrivals.named && found.whyNotTaken)
                arrivals.notTaken.emplace(place,
                                          ConsoleReport::refused(job->source, *found.whyNotTaken));
            std::erase_if(jobs_, [&](const Job& each) { return each.id == id; });
        } else {
            job->arriving = false;
            job->sourceBytes = found.bytes;
            job->sourceStanding = SourceStanding::asRead;
            arrivals.addedAny = true;
            findObstacle(id, job->source);
            sizeLater(id, job->source);
        }
        published();
        pump();
    }
    // notTaken is filled only for files given by name, so for dropped or chosen files the method
    // ends here.
    if (arrivals.awaited > 0 || arrivals.notTaken.empty())
        return;
    std::vector<std::string> lines;
    for (const auto& [each, line] : arrivals.notTaken)
        lines.push_back(line);
    // This alert replaces the one addOffered() may have set, so the refusal is passed again to
    // keep its sentence. The dereference relies on notAdded() giving an alert whenever there is at
    // least one line.
    setAlert(*AppAlert::notAdded(lines, arrivals.refusal, arrivals.addedAny));
}

// An empty answer means the copy can go beside its original. The answer is stored by path, so it
// is recorded even if the job has gone by then.
void QueueModel::findObstacle(const UUID& id, const fs::path& source) {
    auto found = std::make_shared<std::optional<SaveSession::Question::Kind>>();
    aside_->ask([found, effects = setup_.saving,
                 source] { *found = SaveSession::knownObstacle(effects, source); },
                [this, found, id, source] {
                    if (*found)
                        obstacles_.insert_or_assign(source, **found);
                    else
                        obstacles_.erase(source);
                    Job* job = find(id);
                    // Nothing is published when the flag already agrees: with no obstacle found,
                    // `!*found` is true, and a job already marked true is left as it is.
                    if (job == nullptr || job->savesBesideOriginal == !*found)
                        return;
                    job->savesBesideOriginal = !*found;
                    published();
                });
}

// Nothing is returned both when no obstacle was found and when the answer is still awaited;
// callers cannot tell the two apart.
std::optional<SaveSession::Question::Kind> QueueModel::obstacleOf(const fs::path& source) const {
    const auto found = obstacles_.find(source);
    return found == obstacles_.end() ? std::nullopt : std::optional(found->second);
}

void QueueModel::add(const std::vector<fs::path>& files) {
    addOffered(std::vector<std::optional<fs::path>>(files.begin(), files.end()));
}

void QueueModel::addGiven(const std::vector<fs::path>& files) {
    addOffered(std::vector<std::optional<fs::path>>(files.begin(), files.end()), true);
}

void QueueModel::add(const QList<QUrl>& urls) {
    std::vector<std::optional<fs::path>> files;
    for (const auto& url : urls) {
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
        else
            files.emplace_back();
    }
    addOffered(files);
}

OpenFilesRequest QueueModel::openFilesRequest() {
    OpenFilesRequest request{
        "Add PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 or MOV files. Your originals stay untouched.",
        "Add",
        {"png", "jpg", "jpeg", "webp", "avif", "heic", "heif", "pdf"}};
    // A set: already in ascending order.
    for (const auto& extension : VideoShare::extensions())
        request.extensions.push_back(extension);
    return request;
}

// Asked here so that no panel opens in vain. addOffered() asks again, since the answer may have
// changed while the panel was open.
void QueueModel::chooseFiles() {
    if (!mayAddFiles())
        return;
    const auto files = openFiles(openFilesRequest());
    if (!files.empty())
        add(files);
}

// Without a size expectedSeconds stays unset, and showElapsedShares() then credits the job with
// nothing.
void QueueModel::sizeLater(const UUID& id, const fs::path& source) {
    sizing_->size(source, this, [this, id](std::optional<WorkEstimate::Size> size) {
        Job* job = find(id);
        if (!size || job == nullptr)
            return;
        job->expectedSeconds = WorkEstimate::seconds(*size);
        published();
        // A measured file may turn out light enough to share the processors.
        pump();
    });
}

// With no processor count, the total is heavyImageCores for each lane: three lanes get three times
// that, so an even share is exactly one heavy image's need. The lower bound of 1 keeps the total
// from being zero when there are no lanes.
QueueLanes::Cores QueueModel::laneCores() const {
    const int unknown = QueueLanes::heavyImageCores * std::max(1, setup_.laneCount);
    return {setup_.processors.value_or(unknown), setup_.laneCount};
}

// Takes one step at a time and asks again, because each step changes what the next may be. The
// flag is tested on every pass, since an observer called by start() may shut the engine down.
void QueueModel::pump() {
    while (!isShuttingDown_) {
        const auto step = QueueLanes::next(jobs_, runningItems(), ScratchFolders::heldBytes(root_),
                                           setup_.budget.limit(), setup_.rules, laneCores());
        if (const auto* start = std::get_if<ScratchBudget::Start>(&step)) {
            // Returning matters here: start() would take no lane for a missing job, and the same
            // step could come back endlessly.
            if (find(start->item.jobID) == nullptr)
                return;
            this->start(start->item);
        } else if (const auto* notMade = std::get_if<ScratchBudget::NotMade>(&step)) {
            Job* job = find(notMade->jobID);
            if (job == nullptr)
                return;
            // Recording the failure changes what the next pass is asked about, so the loop can
            // move on to other work.
            job->alternatives.insert_or_assign(notMade->alternative,
                                               AlternativeState::failed(ScratchBudget::notMadeYet));
            published();
        } else {
            if (const auto* wait = std::get_if<ScratchBudget::WaitForSpace>(&step)) {
                Job* job = find(wait->jobID);
                // The flag is published once, not at each pump while the job goes on waiting.
                if (job != nullptr && !job->waitingForSpace) {
                    job->waitingForSpace = true;
                    published();
                }
            }
            return;
        }
    }
}

void QueueModel::start(const WorkItem& item) {
    Job* job = find(item.jobID);
    if (job == nullptr)
        return;
    // Clears the mark on the whole list; if a job still lacks room, the pass of pump() that finds
    // it so sets it again.
    for (auto& each : jobs_)
        each.waitingForSpace = false;
    auto lane = std::make_shared<Lane>();
    // The lane is taken before published(), so an observer that calls pump() finds this item
    // running and does not start it twice.
    lanes_[item] = lane;
    lane->process = std::make_shared<WorkerProcess>(*setup_.clock, *setup_.runner);
    lane->scratch = ScratchLayout::directory(root_, item);
    lane->started = setup_.clock->now();
    const auto source = job->source;
    // A copy in another format marks only its own entry; the state of the job it belongs to stays
    // as it was.
    if (item.alternative) {
        job->alternatives.insert_or_assign(*item.alternative, AlternativeState::running());
    } else {
        job->state = JobState::running;
        job->scratch = lane->scratch;
    }
    // Counted before the list can change: the share depends on the job's kind and size.
    std::optional<int> cores;
    if (setup_.processors)
        cores = QueueLanes::coresFor(item, jobs_, setup_.rules, laneCores());
    // Observers may change the list from here on: `job` is not used again.
    published();

    if (!item.alternative)
        startPoll(*lane, item.jobID, lane->scratch);
    // Video and PDF jobs report from their start and a photo once its ladder searches; other
    // images and copies in another format never do.
    lane->guessed = item.alternative || !isVideoOrPDF(source);
    if (lane->guessed && !elapsedTick_->isActive())
        elapsedTick_->start();
    WorkerRun run{source,
                  lane->scratch,
                  *lane->process,
                  item.target(),
                  item.preserveEditingData(),
                  setup_.worker,
                  WorkLimits::forSourceName(source.filename().string()),
                  cores};
    // Copied so that the pool thread reads no member of the model, which may be gone before the
    // run ends.
    const bool rootMade = rootMade_;
    auto future = QtConcurrent::run(&lanePool(), [run, process = lane->process, rootMade] {
        RunEnd end;
        try {
            // Thrown inside the run so that a missing root takes the same way back as any failed
            // run, through complete().
            if (!rootMade)
                throw VeltrinError(FailureKind::refusal, ScratchSweep::rootUnavailable);
            auto finished = run.run();
            end.result = std::move(finished.result);
            end.original = finished.original;
            end.digest = std::move(finished.digest);
        } catch (const CancellationError& error) {
            end.cancelled = true;
            end.error = error.what();
        } catch (const VeltrinError& error) {
            end.error = error.sentence();
        } catch (const std::exception& error) {
            end.error = error.what();
        }
        return end;
    });
    // The signal is connected before setFuture(), so a run that ends at once is not missed. The
    // watcher goes through deleteLater() because it is still emitting when its slot runs.
    auto* watcher = new QFutureWatcher<RunEnd>(this);
    connect(watcher, &QFutureWatcher<RunEnd>::finished, this, [this, watcher, item] {
        const auto end = watcher->result();
        watcher->deleteLater();
        complete(item, end);
    });
    watcher->setFuture(future);
}

void QueueModel::startPoll(Lane& lane, const UUID& id, const fs::path& scratch) {
    lane.poll = new QTimer(this);
    lane.poll->setInterval(progressPeriod);
    connect(lane.poll, &QTimer::timeout, this, [this, id, scratch, started = lane.started] {
        Job* job = find(id);
        const auto fraction = ProgressFile::read(scratch);
        // The -1 lets a first report of 0 through, since 0 is above it. After that a value equal
        // to or below the known progress is ignored: at 0.4, another 0.4 changes nothing.
        if (job == nullptr || !fraction || *fraction <= job->progress.value_or(-1))
            return;
        const auto before = job->progress;
        job->advance(*fraction);
        // advance() may leave the progress where it was; then neither the time nor the list is
        // touched.
        if (job->progress == before)
            return;
        job->progressSeconds = setup_.clock->secondsSince(started);
        published();
    });
    lane.poll->start();
}

// Changes are gathered and published once after the loop, because an observer could alter lanes_
// while it is being walked.
void QueueModel::showElapsedShares() {
    bool changed = false;
    bool guessing = false;
    for (const auto& [item, lane] : lanes_) {
        Job* job = find(item.jobID);
        // A job's own run drops out once it has reported progress. A copy in another format does
        // not, whatever its job reports.
        if (!lane->guessed || job == nullptr || (!item.alternative && job->progress))
            continue;
        // Set before the size is checked, so the timer keeps ticking for a run whose size is yet
        // to come.
        guessing = true;
        // The fallback for a file whose size is not known yet is a guess of its kind, not of
        // the file: a large photo credited by it would fill the bar long before it is done.
        if (!job->expectedSeconds)
            continue;
        const auto share = WorkEstimate::elapsedShare(setup_.clock->secondsSince(lane->started),
                                                      TimeLeft::paced(job->weight(), jobs_));
        if (!item.alternative) {
            changed |= job->state == JobState::running && job->elapsedShare != share;
            if (job->state == JobState::running)
                job->elapsedShare = share;
            continue;
        }
        auto entry = job->alternatives.find(*item.alternative);
        if (entry == job->alternatives.end() || !entry->second.isRunning())
            continue;
        const auto running = AlternativeState::running(share);
        changed |= !(entry->second == running);
        entry->second = running;
    }
    if (!guessing)
        elapsedTick_->stop();
    if (changed)
        published();
}

// Also reached by runs that were cancelled or whose job has left the list; an item without a lane
// is ignored.
void QueueModel::complete(const WorkItem& item, const RunEnd& end) {
    const auto found = lanes_.find(item);
    if (found == lanes_.end())
        return;
    const auto lane = found->second;
    if (lane->poll != nullptr) {
        lane->poll->stop();
        lane->poll->deleteLater();
    }
    Job* job = find(item.jobID);
    // With the job gone nobody else owns this folder.
    if (job == nullptr) {
        removeQuietly(lane->scratch);
    } else {
        // Only runs that ended ready or unchanged set the job's time; one that was refused, failed
        // or cancelled says nothing about how long the work takes.
        const bool measured = end.result && (end.result->outcome == Outcome::ready ||
                                             end.result->outcome == Outcome::unchanged);
        if (!item.alternative && measured)
            job->balancedSeconds = setup_.clock->secondsSince(lane->started);
        job->progress.reset();
        job->progressSeconds.reset();
        job->elapsedShare.reset();
        if (item.alternative)
            completeAlternative(*job, *item.alternative, end, lane->scratch);
        else
            completeJob(*job, end);
        published();
    }
    // Erased by key, since observers of published() may have changed the map and `found` may be
    // stale. It must come before pump(), which would otherwise still count this lane as taken.
    lanes_.erase(item);
    pump();
}

void QueueModel::completeAlternative(Job& job, Alternative alternative, const RunEnd& end,
                                     const fs::path& scratch) {
    // Saved, or its original changed: the job holds no copies any more.
    if (job.state != JobState::ready && job.state != JobState::unchanged) {
        job.alternatives.erase(alternative);
        removeQuietly(scratch);
        return;
    }
    std::optional<Candidate> candidate;
    if (end.result)
        candidate = Candidate::make(scratch, end.result);
    if (candidate) {
        // Made from other content than the job's own copies: the original changed between.
        const bool sameContent = end.digest && job.sourceDigest
                                     ? *end.digest == *job.sourceDigest
                                     : job.sourceRead && end.original == job.sourceRead;
        if (!sameContent) {
            // This run's folder is not among the job's alternatives yet, so withholding the copies
            // would not keep track of it.
            removeQuietly(scratch);
            withholdCopies(job, std::nullopt);
            return;
        }
        job.alternatives.insert_or_assign(alternative, AlternativeState::done(*candidate));
        return;
    }
    std::string sentence;
    // A run without a result was cancelled or threw; a skipped or failed result goes through
    // ErrorFallback, and any other result that gave no copy shows its message as it is.
    if (!end.result)
        sentence = end.cancelled ? cancelledAlternative : ErrorFallback::shown(end.error);
    else if (end.result->outcome == Outcome::skipped || end.result->outcome == Outcome::failed)
        sentence = ErrorFallback::shown(end.result->message);
    else
        sentence = end.result->message;
    // Only a made copy keeps its folder; a failed one would hold scratch room until quitting.
    removeQuietly(scratch);
    // It may have failed for a change of the original, which the job's own copies share, or for
    // an original away when it began, which says nothing of the copy asked for: the next look
    // tells which before the failure shows. A look asked before the failure came may answer
    // after it, with what was there before the original went: only a later one tells.
    job.alternatives.erase(alternative);
    const auto wanted =
        holdsCopies(job) ? looks_->ask(job.source, OriginalLooks::Depth::look) : std::uint64_t{0};
    failedUnheard_.insert_or_assign(
        job.id,
        FailedAlternative{alternative,
                          AlternativeState::failed(sentence, end.result && end.result->timeRanOut),
                          wanted});
}

void QueueModel::completeJob(Job& job, const RunEnd& end) {
    // A cancelled job stays cancelled even if its worker finished in time; the folder is then
    // removed below.
    if (job.state != JobState::cancelled) {
        if (end.result) {
            if (job.receive(*end.result)) {
                // Kept as the reference against which completeAlternative() compares later copies.
                job.sourceRead = end.original;
                job.sourceDigest = end.digest;
                lookAt(job);
            }
        } else {
            job.state = end.cancelled ? JobState::cancelled : JobState::failed;
            job.detail = end.error;
        }
    }
    // Only a ready job keeps its own folder. Copies in other formats have folders of their own and
    // are not touched here.
    if (job.state != JobState::ready && job.scratch) {
        removeQuietly(*job.scratch);
        job.scratch.reset();
    }
}

// No finished copy is deleted: its folder passes from the job to the withheld_ entry. The job is
// therefore copied before its scratch and alternatives are cleared. A stopped run for another
// format later finds the job failed, and completeAlternative() removes its folder.
void QueueModel::withholdCopies(Job& job, std::optional<SourceIdentity> read) {
    stopWorkers(job.id);
    auto kept = job;
    // Stopped runs come back as nothing: their copies may be asked for again.
    std::erase_if(kept.alternatives, [](const auto& entry) { return entry.second.isPending(); });
    withheld_.insert_or_assign(job.id, Withheld{std::move(kept), read});
    job.scratch.reset();
    job.alternatives.clear();
    job.state = JobState::failed;
    job.detail = Refusals::originalChanged;
}

void QueueModel::forgetWithheld(const UUID& id) {
    const auto held = withheld_.find(id);
    if (held == withheld_.end())
        return;
    // The folders are listed from the stored job, so they must go before its entry is erased.
    for (const auto& folder : held->second.job.ownedScratch())
        removeQuietly(folder);
    withheld_.erase(held);
}

// Only asks: the lanes stay in lanes_ until their runs come back to complete(), so the map does
// not change during this loop.
void QueueModel::stopWorkers(const UUID& id) {
    for (const auto& [item, lane] : lanes_)
        if (item.jobID == id)
            lane->process->cancel();
}

bool QueueModel::hasLane(const UUID& id) const {
    return std::any_of(lanes_.begin(), lanes_.end(),
                       [&](const auto& entry) { return entry.first.jobID == id; });
}

void QueueModel::shutdown() {
    // Set first, so that nothing called during the steps below can add files or start work.
    isShuttingDown_ = true;
    // A look stuck on a share that hangs is never waited for, and no answer comes from now on.
    looks_->stop();
    aside_->stop();
    // Save may be waiting in an event loop for an answer that will no longer come, so its checks
    // are reviewed once the looks are stopped.
    reviewChecks();
    // Every worker is told to stop before any is waited for, so they wind down side by side
    // instead of in turn.
    for (const auto& [item, lane] : lanes_) {
        if (lane->poll != nullptr)
            lane->poll->stop();
        lane->process->cancel();
    }
    // One deadline for all lanes: if the first takes 1200 ms of the 3000, the second has 1800
    // left. Once the time is used up, the clamp below turns a negative remainder into 0.
    const auto giveUp = setup_.clock->now() + shutdownBound;
    for (const auto& [item, lane] : lanes_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - setup_.clock->now());
        lane->process->stopAndWait(std::max(left, std::chrono::milliseconds::zero()));
    }
    // A folder of that name that this engine did not make is not its to delete.
    if (rootMade_)
        removeQuietly(root_);
}

// Searches from the end of the list, so it gives the lowest such row, not necessarily the one that
// failed last.
std::optional<std::string> QueueModel::lastErrorSentence() const {
    for (auto j = jobs_.rbegin(); j != jobs_.rend(); ++j)
        if (j->state == JobState::skipped || j->state == JobState::failed)
            return j->detail;
    return std::nullopt;
}

QuitProtection QueueModel::quitProtection() const {
    return QuitProtection::of(jobs_);
}

bool QueueModel::canCheckForUpdates() const {
    // The lanes are checked as well as the jobs, because a removed job's worker can still be
    // running.
    return lanes_.empty() && std::none_of(jobs_.begin(), jobs_.end(), [](const Job& job) {
               return job.hasWorkInFlight() || job.hasUnsavedCopy();
           });
}

void QueueModel::revealFile(const fs::path& file) {
    if (!reveal)
        return;
    // The number ties the timer and the answer to this reveal: if a second begins, those of the
    // first carry 1 against 2 and leave the newer one showing.
    const auto number = ++reveals_;
    revealing_ = file;
    emit revealingChanged();
    QTimer::singleShot(revealingBound, this, [this, number] { revealEnded(number); });
    // The desktop may answer after the engine is gone; the pointer is null then and the answer is
    // dropped.
    QPointer<QueueModel> engine(this);
    reveal(file, [engine, file, number](bool shown) {
        if (!engine)
            return;
        engine->revealEnded(number);
        // Not tied to the number: a failure is reported even if the bound has passed or another
        // reveal has begun.
        if (!shown)
            engine->setAlert(AppAlert::notShown(file.string()));
    });
}

// Called by both the timer and the answer; whichever comes second finds revealing_ empty or a
// later number, and emits nothing.
void QueueModel::revealEnded(std::uint64_t reveal) {
    if (reveal != reveals_ || !revealing_)
        return;
    revealing_.reset();
    emit revealingChanged();
}

}  // namespace veltrin
