#pragma once

#include <string>
#include <vector>

namespace veltrin {

struct Job;

// The copies ready to save that their originals keep from being saved now, counted by why (the
// original's standing at the engine's last look), and the words that say so wherever the list
// is spoken of as a whole: the quit question and the status line. Each row says its own
// (SourceCheck::waiting). Pure.
struct WaitingCopies {
    int silent = 0;      // the disk or network share holding the original isn't answering
    int missing = 0;     // the original isn't where it was
    int unreadable = 0;  // Veltrin isn't allowed to read the original

    // The jobs holding a copy to save (Job::holdsCopyToSave) whose original does not stand as
    // read.
    static WaitingCopies of(const std::vector<Job>& jobs);
    // Counts the job when it is one of those; true when it is.
    bool count(const Job& job);

    int total() const { return silent + missing + unreadable; }

    // The quit question's sentences, one for each reason, each ended by a space, the copies
    // called smaller when `smaller`: "You have 2 smaller copies that can't be saved now because
    // the disk or network share holding their originals isn't answering. ". Empty when none
    // waits.
    std::string question(bool smaller) const;
    // The status line's parts, one for each reason: "2 copies waiting for their disk or share to
    // answer".
    std::vector<std::string> parts() const;

    bool operator==(const WaitingCopies&) const = default;
};

}  // namespace veltrin
