#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeltrinCore/domain/Candidate.h"
#include "VeltrinCore/domain/Job.h"

namespace veltrin {

// Every text a row of the list shows for one job, computed from the job alone; views place
// these and never compose sentences themselves. Pure.
struct RowPresentation {
    enum class Tag { alreadySmall, leftAsIs, failed, cancelled };

    static constexpr const char* alreadyLight =
        "Already traveling light: a copy would barely be smaller.";
    static constexpr const char* alreadyLightSpoken = "A copy would barely be smaller.";
    // What a row and the status line say of a copy that weighs more than its original (a copy
    // the user asked for in another format may).
    static constexpr const char* largerThanOriginal = "larger than its original";
    // The title of a row's Save control while Save checks the original, which it then stops.
    static constexpr const char* stopChecking = "Stop Checking";

    std::optional<std::string> resultSize;  // the copy's size, such as "1.2 MB"
    std::optional<std::string> saving;      // such as "−37%"
    std::optional<std::string> detail;      // the row's sentence
    std::optional<Tag> tag;
    std::optional<std::string> shareOffer;  // the "As JPEG" offer
    std::optional<double> fraction;         // the row's progress bar, 0...1

    explicit RowPresentation(const Job& job);

    // The tooltip of the JPEG offer: what the copy is for, and that it is larger than the HEIC
    // only once the job's JPEG copy is made and known to be larger than the original.
    static std::string shareOfferHelp(const Job& job);
    // "Already small", "Left as is", "Failed", "Canceled".
    static std::string_view text(Tag tag);
    // "−N%" for a saving of at least 256 bytes and at least 1 % of the original (N rounded
    // down); nothing for a smaller saving, a copy not smaller, or a count not above 0.
    static std::optional<std::string> reduction(std::int64_t original, std::int64_t result);
    // The note a row shows for a worker message: its " · " parts without the ones every copy
    // shares, with the sharing-copy pair merged into one; nothing when no part is left.
    static std::optional<std::string> plainNote(std::string_view message);
    // What sets a made copy apart, in those words: "Re-saved by …" for a HEIC copy no judge
    // checked, else the plain note of its worker message.
    static std::optional<std::string> copyNote(const Candidate& copy);
    // The finished job's own copy that no judge checked (a HEIC re-save) when it is on offer in
    // the preview, lighter by at least the row's least saving, and no copy is picked to save:
    // the user may still pick it, so the file is not left as it is.
    static std::optional<Candidate> uncheckedCopyOnOffer(const Job& job);

    bool operator==(const RowPresentation&) const = default;
};

}  // namespace veltrin
