/*
 * Sorts jobs into three counters by why their copy can't be saved yet, then turns the counters
 * into text. Counting and wording meet in reasons(), which pairs each counter with its phrases, so
 * question() and parts() report the same groups in the same order: silent, missing, unreadable. A
 * counter at zero adds no text.
 */
#include "VeltrinCore/wording/WaitingCopies.h"

#include "VeltrinCore/domain/Job.h"

namespace veltrin {

namespace {

// Just the count 1 takes the singular: copies(1, true) gives "1 smaller copy", copies(2) gives "2
// copies".
std::string copies(int count, bool smaller = false) {
    return std::to_string(count) + (smaller ? " smaller" : "") + (count == 1 ? " copy" : " copies");
}

// Why the copies wait, as the quit question ends "because …" and the status line "waiting for
// …", said of one original or of several.
struct Reason {
    int count;
    const char* because;
    const char* becauseOfSeveral;
    const char* waitingFor;
    const char* waitingForSeveral;
};

// The strings fill Reason by position, so swapping two of them still compiles but shows the wrong
// words.
std::vector<Reason> reasons(const WaitingCopies& waiting) {
    return {
        {waiting.silent, "the disk or network share holding its original isn't answering",
         "the disk or network share holding their originals isn't answering",
         "its disk or share to answer", "their disk or share to answer"},
        {waiting.missing, "its original isn't where it was",
         "their originals aren't where they were", "its original to be put back",
         "their originals to be put back"},
        {waiting.unreadable, "Veltrin isn't allowed to read its original",
         "Veltrin isn't allowed to read their originals", "permission to read its original",
         "permission to read their originals"},
    };
}

}  // namespace

WaitingCopies WaitingCopies::of(const std::vector<Job>& jobs) {
    WaitingCopies waiting;
    for (const auto& job : jobs)
        waiting.count(job);
    return waiting;
}

bool WaitingCopies::count(const Job& job) {
    // Checked before the standing, so a job without a copy to save is not counted even when its
    // original is missing.
    if (!job.holdsCopyToSave())
        return false;
    switch (job.sourceStanding) {
        case SourceStanding::silent:
            ++silent;
            return true;
        case SourceStanding::missing:
            ++missing;
            return true;
        case SourceStanding::unreadable:
            ++unreadable;
            return true;
        case SourceStanding::asRead:
            break;
    }
    return false;
}

std::string WaitingCopies::question(bool smaller) const {
    std::string said;
    // Singular or plural is chosen for each reason, not from total(): silent = 2 and missing = 1
    // give "their originals" in the first sentence and "its original" in the second.
    for (const auto& reason : reasons(*this))
        if (reason.count >= 1)
            said += "You have " + copies(reason.count, smaller) +
                    " that can't be saved now because " +
                    (reason.count == 1 ? reason.because : reason.becauseOfSeveral) + ". ";
    return said;
}

std::vector<std::string> WaitingCopies::parts() const {
    std::vector<std::string> said;
    for (const auto& reason : reasons(*this))
        if (reason.count >= 1)
            said.push_back(copies(reason.count) + " waiting for " +
                           (reason.count == 1 ? reason.waitingFor : reason.waitingForSeveral));
    return said;
}

}  // namespace veltrin
