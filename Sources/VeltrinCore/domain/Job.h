#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/domain/Alternative.h"
#include "VeltrinCore/domain/AlternativeState.h"
#include "VeltrinCore/domain/Candidate.h"
#include "VeltrinCore/domain/JobState.h"
#include "VeltrinCore/domain/PreviewSlot.h"
#include "VeltrinCore/domain/SourceCheck.h"
#include "VeltrinCore/domain/SourceKind.h"
#include "VeltrinCore/mascot/FileOutcome.h"
#include "VeltrinCore/protocol/WorkerResult.h"

namespace veltrin {

// How a copy weighs against its original.
struct CopyWeight {
    std::int64_t originalBytes = 0;
    std::int64_t copyBytes = 0;

    bool isLighter() const { return copyBytes < originalBytes; }
    bool isLarger() const { return copyBytes > originalBytes; }
    bool operator==(const CopyWeight&) const = default;
};

// One file the user added, as the application's list keeps it. A plain value: the queue
// engine changes it on the main thread and everything else reads copies.
struct Job {
    UUID id;
    std::filesystem::path source;  // the user's original
    JobState state = JobState::queued;
    std::string detail;  // the worker's message after a run, the saved path after saving
    std::optional<std::filesystem::path> scratch;  // folder of the job's own work item
    std::optional<WorkerResult> response;
    std::optional<std::filesystem::path> saved;
    std::map<Alternative, AlternativeState> alternatives;  // only requested alternatives
    std::optional<PreviewSlot> chosen;                     // nothing: the automatic choice
    std::optional<std::int64_t> savedBytes;
    bool waitingForSpace = false;
    std::optional<double> balancedSeconds;  // wall-clock seconds of a ready or unchanged run
    std::optional<double> progress;         // 0 to 1
    // The seconds the running job had run when it last raised its progress: with it, the rate
    // its own reports show.
    std::optional<double> progressSeconds;
    // While running without progress reports of its own: the share of its expected seconds
    // spent so far (WorkEstimate::elapsedShare). Counts toward the list's progress only; the
    // row shows no percentage for a guess.
    std::optional<double> elapsedShare;
    std::optional<double> expectedSeconds;
    std::optional<std::int64_t> sourceBytes;
    // Just added: what lies at its path (a regular file, its size) is being asked off the main
    // thread, and the job does not start until the answer comes. A job whose answer does not come
    // for a while stands `silent`.
    bool arriving = false;
    // The original as the job's own run read it, and the SHA-256 of the content it read: its
    // copies may be saved only while the original holds that content (SourceCheck). Once the
    // original is found moved and back with that content, `sourceRead` is the file as found.
    std::optional<SourceIdentity> sourceRead;
    std::optional<std::string> sourceDigest;
    // Whether the original is at its place and readable, as the engine last looked: a job
    // holding copies offers to save them only while it is.
    SourceStanding sourceStanding = SourceStanding::asRead;
    // While Save makes sure the original still holds what the copies were made from and that
    // has taken a moment (a large original touched since is read whole): the row says so and
    // its Save control stops the check.
    bool checkingOriginal = false;
    // Save waits on the original's folder: its checks there, or the copy's writing.
    bool savingCopy = false;
    // Whether Save puts the copy beside its original, as judged when the file was added: false
    // when the original's folder cannot be written or is one the system empties by itself, so
    // that Save asks for a folder, where the copy keeps the original's name.
    bool savesBesideOriginal = true;

    Job(UUID id, std::filesystem::path source) : id(id), source(std::move(source)) {}

    // Classified by the copy's name when there is one, by the original's otherwise.
    SourceKind kind() const;
    // The job's own copy when it is a usable one.
    std::optional<Candidate> published() const;
    std::vector<Alternative> offeredAlternatives() const;
    bool canPreview() const;
    std::optional<Candidate> candidate(const PreviewSlot& slot) const;
    // The first checked copy among the job's own and the done alternatives (webp, jpeg,
    // keepEditing).
    std::optional<Candidate> automaticCandidate() const;
    // The user's pick when it has a copy, the automatic choice otherwise.
    std::optional<Candidate> chosenCandidate() const;
    // The scratch folders of the job's finished copies: its own first, then the done
    // alternatives in order.
    std::vector<std::filesystem::path> ownedScratch() const;
    bool hasWorkInFlight() const;
    bool hasUnsavedCopy() const;
    // The one count of what the list shows and quitting would lose, for the status line, the
    // footer, the quit question and the mascot alike:
    // a copy ready to save: the job is ready or unchanged and a copy is chosen (a HEIC re-save
    // nobody picked is none: it cannot be saved until picked);
    bool holdsCopyToSave() const;
    // a lighter copy: that copy, or the saved one, weighs less than its original. A copy the
    // user asked for in another format (a HEIC photo's JPEG) may weigh more; a copy whose
    // original's size is unknown counts as lighter.
    bool holdsLighterCopy() const;
    // How `copy`, one of the job's copies, weighs against the original; nothing while the
    // original's size is unknown.
    std::optional<CopyWeight> weigh(const Candidate& copy) const;
    // The weight of the copy to save, or of the saved copy (as much as its original when its
    // own size is unknown); nothing for a job holding neither.
    std::optional<CopyWeight> copyWeight() const;
    // Queues again every alternative refused for lack of scratch room.
    void awaitAlternatives();

    // Expected seconds of work: the measured estimate, or the fallback for the file's kind.
    double weight() const;
    // 0 while queued; while running the progress, else the elapsed share, else 0; 1 once
    // finished.
    double doneShare() const;
    // Raises a running job's progress to `value` limited to 0...1. A lower or non-finite value
    // and a job in any other state are left alone, so progress never goes back while it runs.
    void advance(double value);
    // Stores a finished run's result, its message as the detail and the state of its outcome.
    // Only a running job takes one: false, and nothing changes, for any other (a late result
    // of a cancelled job is dropped).
    bool receive(const WorkerResult& result);
    // What became of the job, the one answer the mascot, the row's tag, the status line and the
    // exit status without a display go by. A file kept as it is only because its time ran out
    // before a smaller copy could be judged (its result's timeRanOut, whatever its message says)
    // is a problem: nothing says it is already small.
    FileOutcome outcome() const;

    bool operator==(const Job&) const = default;
};

}  // namespace veltrin
