/*
 * Turns a list of jobs into the status above the rows. The constructor leaves everything absent
 * for an empty list, writes a progress line while a job is queued or running, and otherwise hands
 * over to settle. There count puts each job into exactly one group of Settled, and the wording
 * follows from which groups are filled, with the Tally groups adding how much lighter or larger
 * their copies are. settle relies on the constructor having ruled out pending jobs, since no group
 * exists for them.
 */
#include "VeltrinCore/queue/rows/BatchStatus.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "VeltrinCore/queue/BatchProgress.h"
#include "VeltrinCore/queue/TimeLeft.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/queue/rows/RowText.h"
#include "VeltrinCore/wording/ByteCount.h"
#include "VeltrinCore/wording/WaitingCopies.h"

namespace veltrin {

namespace {

// A group of copies: how many, the sums of the lighter ones' originals and of their own sizes,
// and how many weigh more than their originals (a copy the user asked for in another format may).
struct Tally {
    // Counts every copy added, weighed or not, so it can exceed the number of copies behind the
    // byte sums.
    std::int64_t files = 0;
    std::int64_t originalBytes = 0;
    std::int64_t copyBytes = 0;
    std::int64_t larger = 0;

    void add(const std::optional<CopyWeight>& weight) {
        ++files;
        if (!weight)
            return;
        // Only lighter copies enter the sums, so a larger one cannot eat into the saving: 10 MB to
        // 6 MB beside 1 MB to 3 MB reads as 4 MB lighter, not 2. A copy of equal size counts in
        // files alone.
        if (weight->isLighter()) {
            originalBytes += weight->originalBytes;
            copyBytes += weight->copyBytes;
        } else if (weight->isLarger()) {
            ++larger;
        }
    }

    // " · 3.1 MB lighter (−42%)", or empty when no copy is lighter.
    std::string lighter(bool withPercent) const {
        // Also covers both sums being zero, when no copy was lighter or none had a weight.
        if (copyBytes >= originalBytes)
            return {};
        std::string phrase(RowText::separator);
        phrase += fileStyleBytes(originalBytes - copyBytes) + " lighter";
        if (withPercent) {
            if (auto percent = RowPresentation::reduction(originalBytes, copyBytes))
                phrase += " (" + *percent + ")";
        }
        return phrase;
    }

    // " · 1 larger than its original", " · larger than their originals" when every copy is, or
    // empty when none is.
    std::string heavier() const {
        if (larger < 1)
            return {};
        std::string phrase(RowText::separator);
        // The number is left out when it would repeat the group's own count: 2 of 5 gives "2
        // larger than their originals", 2 of 2 just "larger than their originals".
        if (larger < files)
            phrase += std::to_string(larger) + " ";
        return phrase +
               (larger == 1 ? RowPresentation::largerThanOriginal : "larger than their originals");
    }
};

struct Settled {
    Tally ready;
    // Copies their originals keep from being saved now: not ready to save, and not weighed.
    WaitingCopies waiting;
    Tally saved;
    // Copies no judge checked, on offer for the user to pick in the preview.
    std::int64_t unchecked = 0;
    std::int64_t left = 0;
    // Tells a list of files that were all small already from one where some other outcome left a
    // file without a copy; settle words the two differently.
    bool anyProblem = false;
};

// The first group that fits takes the job, so the order of the tests matters: a saved job must not
// be offered again as ready or waiting, and a waiting one must not count as ready.
void count(const Job& job, Settled& settled) {
    if (job.state == JobState::saved) {
        settled.saved.add(job.copyWeight());
        return;
    }
    // The call tallies the job as well as testing it, so it may run only once for each job.
    if (settled.waiting.count(job))
        return;
    if (job.holdsCopyToSave()) {
        settled.ready.add(job.copyWeight());
        return;
    }
    if (RowPresentation::uncheckedCopyOnOffer(job)) {
        ++settled.unchecked;
        return;
    }
    // Only files already small make the list already light.
    if (job.outcome() != FileOutcome::alreadySmall)
        settled.anyProblem = true;
    ++settled.left;
}

std::string copies(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " copy" : " copies");
}

std::string toCheck(std::int64_t count) {
    return copies(count) + " to check in Preview";
}

std::string left(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " left as it is" : " left as they are");
}

bool isPending(const Job& job) {
    return job.state == JobState::queued || job.state == JobState::running;
}

// Needs at least one pending job; with none, first would be one past the total. With 10 jobs, 3
// finished and 2 running, first is 4 and last is 5, which gives "Compressing 4–5 of 10".
std::string compressingLine(const std::vector<Job>& jobs, std::optional<double> secondsLeft) {
    const auto total = static_cast<std::int64_t>(jobs.size());
    const auto pending = std::count_if(jobs.begin(), jobs.end(), isPending);
    const auto running = std::count_if(
        jobs.begin(), jobs.end(), [](const Job& job) { return job.state == JobState::running; });
    const auto finished = total - pending;
    const bool waiting = std::any_of(jobs.begin(), jobs.end(), [](const Job& job) {
        return job.state == JobState::queued && job.waitingForSpace;
    });
    // A job short of room matters here only when nothing runs; while another is running the list
    // still moves and the usual line stays.
    if (waiting && running == 0)
        return std::to_string(finished) + " of " + std::to_string(total) +
               " done · waiting for room: save finished copies to continue";
    // Between two runs nothing may be running although files are queued; counting one lane then
    // names the next file alone instead of a range that ends before it starts.
    const auto lanes = std::max<std::int64_t>(running, 1);
    const auto first = finished + 1;
    const auto last = std::min(total, finished + lanes);
    std::string line = "Compressing " + std::to_string(first);
    if (first < last)
        line += "–" + std::to_string(last);
    line += " of " + std::to_string(total);
    if (secondsLeft)
        line += std::string(RowText::separator) + TimeLeft::phrase(*secondsLeft) + " left";
    return line;
}

// The status once nothing is queued or running.
void settle(const std::vector<Job>& jobs, BatchStatus& status) {
    Settled settled;
    for (const auto& job : jobs)
        count(job, settled);
    // Stands for every branch below except the first, which replaces it.
    status.phase = BatchStatus::Done{};
    // Copies still to save outrank those already saved, so one ready or waiting copy is enough to
    // get the full list of parts, with the saved ones as a mere count.
    if (settled.ready.files >= 1 || settled.waiting.total() >= 1) {
        std::vector<std::string> parts;
        if (settled.ready.files >= 1)
            parts.push_back(copies(settled.ready.files) + " ready to save" +
                            settled.ready.lighter(true) + settled.ready.heavier());
        for (auto& waiting : settled.waiting.parts())
            parts.push_back(std::move(waiting));
        if (settled.saved.files >= 1)
            parts.push_back(std::to_string(settled.saved.files) + " saved");
        if (settled.unchecked >= 1)
            parts.push_back(toCheck(settled.unchecked));
        if (settled.left >= 1)
            parts.push_back(left(settled.left));
        status.line = RowText::joined(parts);
        // One copy that can be saved now is enough for this phase, even if others wait for their
        // originals.
        if (settled.ready.files >= 1)
            status.phase = BatchStatus::ReadyToSave{};
        else
            status.phase = BatchStatus::Waiting{};
    } else if (settled.saved.files >= 1) {
        // Files left as they are go unmentioned once something has been saved, and the saving is
        // given without its percentage.
        status.line = "Saved " + copies(settled.saved.files) + settled.saved.lighter(false) +
                      settled.saved.heavier();
        if (settled.unchecked >= 1)
            *status.line += std::string(RowText::separator) + toCheck(settled.unchecked);
    } else if (settled.unchecked >= 1) {
        std::vector<std::string> parts{toCheck(settled.unchecked)};
        if (settled.left >= 1)
            parts.push_back(left(settled.left));
        status.line = RowText::joined(parts);
    } else if (!settled.anyProblem) {
        const bool one = jobs.size() == 1;
        status.line = one ? "This file is already traveling light. Nothing worth trimming."
                          : "Already traveling light. Nothing worth trimming.";
        status.spokenLine = one ? "Nothing lighter to save for this file"
                                : "Nothing lighter to save for these files";
        // Returns early because the spoken line differs from the shown one here and the assignment
        // at the end would overwrite it.
        return;
    } else {
        // No other group holds a job in this branch, so the number left is the whole list.
        status.line = std::string("No lighter ") + (jobs.size() == 1 ? "copy" : "copies") +
                      " this time · " + left(settled.left);
    }
    status.spokenLine = status.line;
}

}  // namespace

BatchStatus::BatchStatus(const std::vector<Job>& jobs)
    : BatchStatus(jobs, TimeLeft::ofRunningList(jobs)) {}

BatchStatus::BatchStatus(const std::vector<Job>& jobs, std::optional<double> secondsLeft) {
    if (jobs.empty())
        return;
    if (std::none_of(jobs.begin(), jobs.end(), isPending)) {
        settle(jobs, *this);
        return;
    }
    phase = Compressing{BatchProgress::fraction(jobs)};
    line = compressingLine(jobs, secondsLeft);
    spokenLine = line;
}

}  // namespace veltrin
