/*
 * Turns one job into the texts of its row. The constructor picks a helper by the job's state, and
 * that helper fills only the fields that apply, leaving the others unset so that the row has
 * nothing to show for them. Sizes are measured against the original's byte count in the job's
 * response; without a response that count is 0, which drops the "from" part and the saving. The
 * saving rule in reduction also decides whether an unchecked copy counts as on offer, so the two
 * cannot disagree.
 */
#include "VeltrinCore/queue/rows/RowPresentation.h"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>
#include <variant>
#include <vector>

#include "VeltrinCore/base/RawValues.h"
#include "VeltrinCore/containers/HDRGainMap.h"
#include "VeltrinCore/domain/Alternative.h"
#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/domain/SourceCheck.h"
#include "VeltrinCore/domain/SourceKind.h"
#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/queue/rows/RowText.h"
#include "VeltrinCore/video/VideoProgress.h"
#include "VeltrinCore/wording/ByteCount.h"
#include "VeltrinCore/wording/ErrorFallback.h"
#include "VeltrinCore/wording/Level.h"
#include "VeltrinCore/wording/PlatformWording.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

// How the worker's message of a file kept as it is begins.
constexpr std::string_view keptPrefix = "Original kept · ";

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains `from` is
    // not replaced again. `from` must not be empty: an empty text matches everywhere and the loop
    // would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// Compares whole parts exactly, so the part must be trimmed first. An empty part counts as common,
// which drops whatever trimming reduced to nothing.
bool isCommonPart(const std::string& part) {
    return part.empty() || part == "original preserved" || part == "Veltrin quality" ||
           part == "Balanced quality";
}

// Merges only when both parts are present, in either order; one alone stays as it is.
void mergeSharingCopy(std::vector<std::string>& parts) {
    auto sharing = std::find(parts.begin(), parts.end(), "Sharing copy");
    auto removed = std::find(parts.begin(), parts.end(), "Illustrator editing data removed");
    if (sharing == parts.end() || removed == parts.end())
        return;
    *sharing = "Sharing copy without Illustrator editing data";
    // Erased last, because erasing invalidates iterators from that position on, and `sharing` may
    // lie behind it.
    parts.erase(removed);
}

// A job without a known copy weight counts as not larger.
bool isLargerCopy(const Job& job) {
    const auto weight = job.copyWeight();
    return weight && weight->isLarger();
}

// Puts the original's size first, then the warning that the copy is larger, then what sets it
// apart. An original count of 0 means unknown, so no "from" is shown.
std::string madeCopyNote(const Job& job, const Candidate& copy, std::int64_t original) {
    std::vector<std::string> parts;
    if (original >= 1)
        parts.push_back("from " + fileStyleBytes(original));
    if (isLargerCopy(job))
        parts.push_back(RowPresentation::largerThanOriginal);
    if (auto note = RowPresentation::copyNote(copy))
        parts.push_back(*note);
    return RowText::joined(parts);
}

// Whether a copy in another format on offer has not told yet whether it is smaller: never
// made, on its way, worth another try, or stopped by its time limit.
bool hasUntriedConversion(const Job& job) {
    for (const auto alternative : job.offeredAlternatives()) {
        if (!target(alternative))
            continue;
        const auto entry = job.alternatives.find(alternative);
        // The test for a missing entry must come first, as the others dereference it.
        if (entry == job.alternatives.end() || entry->second.isPending() ||
            entry->second.isRetryable())
            return true;
        // Of the failures that cannot be retried, only one that ran out of time leaves the
        // question open; any other counts as answered.
        const auto* failed = std::get_if<AlternativeState::Failed>(&entry->second.value());
        if (failed && failed->timeRanOut)
            return true;
    }
    return false;
}

// What a search in the file's own format found, said of that format alone while a copy in
// another format is still on offer untried.
std::string alreadyLightInItsFormat(const Job& job) {
    // The format is judged from the file name alone. When the name gives none, or no conversion is
    // left untried, the general sentence is used instead.
    const auto format = SourceKind::classify(job.source.filename().native(), std::nullopt).format;
    if (!format || !hasUntriedConversion(job))
        return RowPresentation::alreadyLight;
    return "Kept as it is: " + Refusals::withArticle(title(*format)) +
           " copy would barely be smaller.";
}

// A file left as it is because its time ran out: the tag says it was left, the detail why, once
// ("Ran out of time to check a smaller copy").
std::string timeRanOutNote(const Job& job) {
    auto reason = replacingAll(job.detail, keptPrefix, "");
    // Raises an ASCII letter only, since the prefix removed above may leave a sentence starting in
    // lower case: "Original kept · ran out of time" becomes "Ran out of time".
    if (!reason.empty() && reason.front() >= 'a' && reason.front() <= 'z')
        reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
    return reason;
}

std::string keptNote(const Job& job) {
    // The detail of a ready job is ignored here, so such a job gets the sentence about its format.
    // Other jobs keep their worker's reason, with "Original kept · " turned into "Kept as it is:
    // ".
    const std::string text = job.state == JobState::ready ? std::string() : job.detail;
    if (text.empty() || text == Level::keptMessage)
        return alreadyLightInItsFormat(job);
    return replacingAll(text, keptPrefix, "Kept as it is: ");
}

// ⌊part × 100 ÷ whole⌋ for 0 ≤ part < whole, without overflowing for any byte count.
std::int64_t wholePercent(std::int64_t part, std::int64_t whole) {
    // Multiplying first keeps the result exact: 370,000 of 1,000,000 gives 37. Above this bound
    // the product would overflow, so the whole is divided instead, with the divisor rounded up so
    // that the result never exceeds the true share.
    if (part <= std::numeric_limits<std::int64_t>::max() / 100)
        return part * 100 / whole;
    return part / (whole / 100 + 1);
}

// The row must not say that a copy would barely be smaller while one is on offer.
std::optional<std::string> uncheckedCopyNote(const Job& job, std::int64_t original) {
    const auto own = RowPresentation::uncheckedCopyOnOffer(job);
    if (!own)
        return std::nullopt;
    // A copy on offer has passed reduction, so the original is above 0 and the difference lies
    // between 0 and the original, as wholePercent requires.
    const auto percent = wholePercent(original - own->bytes(), original);
    return std::string(PlatformWording::heicResavedBy) + ": " + std::to_string(percent) +
           "% smaller · quality not checked, so pick it in Preview to save it";
}

// Gives nothing when the JPEG is itself the chosen copy, since the row then already shows its
// size.
std::optional<std::string> doneJPEGOffer(const Candidate& jpeg,
                                         const std::optional<Candidate>& chosen) {
    if (chosen && *chosen == jpeg)
        return std::nullopt;
    std::string offer = "As JPEG " + fileStyleBytes(jpeg.bytes()) + ": opens everywhere";
    // A loss of HDR reported in the worker's message is repeated in the offer, so the user learns
    // of it before choosing the JPEG.
    if (jpeg.result.message.find(HDRGainMap::jpegNotKept) != std::string::npos)
        offer += std::string(RowText::separator) + std::string(HDRGainMap::jpegNotKept);
    return offer;
}

// The offer follows the JPEG's progress: not asked for, being made, or made with its size. It
// needs JPEG to be among the job's offered alternatives, whatever entry exists.
std::optional<std::string> jpegOffer(const Job& job, const std::optional<Candidate>& chosen) {
    auto offered = job.offeredAlternatives();
    if (std::find(offered.begin(), offered.end(), Alternative::jpeg) == offered.end())
        return std::nullopt;
    auto entry = job.alternatives.find(Alternative::jpeg);
    // No JPEG copy can be made while the original is away, as the row's detail says.
    if (entry == job.alternatives.end())
        return job.sourceStanding == SourceStanding::asRead
                   ? std::optional<std::string>("As JPEG: opens everywhere")
                   : std::nullopt;
    if (entry->second.isPending())
        return "As JPEG: making it…";
    if (auto jpeg = entry->second.candidate())
        return doneJPEGOffer(*jpeg, chosen);
    // An entry that is neither pending nor holding a copy, such as a failed one, makes no offer.
    return std::nullopt;
}

// Each Tag needs its entry here, as text() looks the words up in this table.
constexpr raw_values::Table<RowPresentation::Tag, 4> tagTexts{{
    {RowPresentation::Tag::alreadySmall, "Already small"},
    {RowPresentation::Tag::leftAsIs, "Left as is"},
    {RowPresentation::Tag::failed, "Failed"},
    {RowPresentation::Tag::cancelled, "Canceled"},
}};

// The tag and the detail without a sentence of a job left as it is.
constexpr std::array<std::tuple<JobState, RowPresentation::Tag, std::string_view>, 3> leftAsIs{{
    {JobState::skipped, RowPresentation::Tag::leftAsIs, "Skipped"},
    {JobState::cancelled, RowPresentation::Tag::cancelled, "Canceled"},
    {JobState::failed, RowPresentation::Tag::failed, "Failed"},
}};

void presentRunning(const Job& job, RowPresentation& row) {
    row.detail = "Compressing…";
    if (!job.progress)
        return;
    *row.detail += ' ' + VideoProgress::percent(job.progress).value_or("");
    // The bar is held within its ends, so a progress of 1.2 fills it and no more. Without
    // progress, the function has already returned and no bar is set.
    row.fraction = std::clamp(*job.progress, 0.0, 1.0);
}

// The order of the branches matters: a chosen copy comes first, then an unchecked one the user may
// still pick, and only then is the file tagged as left or already small. A size and saving
// therefore never appear together with a tag.
void presentFinished(const Job& job, std::int64_t original, RowPresentation& row) {
    const auto chosen = job.chosenCandidate();
    if (chosen) {
        row.resultSize = fileStyleBytes(chosen->bytes());
        row.saving = RowPresentation::reduction(original, chosen->bytes());
        // Copies waiting for their original, or for Save's check of it, say so instead of what
        // they are.
        const auto waiting = job.checkingOriginal ? std::optional(Refusals::originalChecking)
                             : job.savingCopy     ? std::optional(Refusals::copySaving)
                                                  : SourceCheck::waiting(job.sourceStanding);
        // When several waits apply, checking the original wins over saving the copy, and both win
        // over the original's standing.
        row.detail = waiting ? std::string(*waiting) : madeCopyNote(job, *chosen, original);
    } else if (auto offered = uncheckedCopyNote(job, original)) {
        row.detail = offered;
    } else if (job.outcome() == FileOutcome::problem) {
        row.tag = RowPresentation::Tag::leftAsIs;
        row.detail = timeRanOutNote(job);
    } else {
        row.tag = RowPresentation::Tag::alreadySmall;
        row.detail = keptNote(job);
    }
    // Set after every branch, so a file kept as it is can still offer a JPEG.
    row.shareOffer = jpegOffer(job, chosen);
}

// "Saved as holiday-veltrin.jpg" beside the original; elsewhere the copy may bear the
// original's own name, so the folder is named too: "Saved as holiday.jpg in Pictures".
std::string savedDetail(const Job& job) {
    if (!job.saved)
        return "Saved";
    std::string detail = "Saved as " + job.saved->filename().string();
    const auto folder = job.saved->parent_path();
    if (folder != job.source.parent_path()) {
        // A root folder has no file name of its own, so its whole path is shown.
        const auto name = folder.filename().string();
        detail += " in " + (name.empty() ? folder.string() : name);
    }
    return detail;
}

// Uses the byte count recorded at saving, not the candidate's. Without it the size and saving stay
// unset, but the detail is still given.
void presentSaved(const Job& job, std::int64_t original, RowPresentation& row) {
    if (job.savedBytes) {
        row.resultSize = fileStyleBytes(*job.savedBytes);
        row.saving = RowPresentation::reduction(original, *job.savedBytes);
    }
    row.detail = savedDetail(job);
    if (isLargerCopy(job))
        *row.detail += std::string(RowText::separator) + RowPresentation::largerThanOriginal;
}

// Technical error texts never reach a row: the fallback rule picks what it shows.
void presentLeft(const Job& job, RowPresentation& row) {
    // Each state stands once in the table, so one entry at most applies. Its word fills in only
    // when the fallback rule yields an empty detail.
    for (const auto& [state, tag, word] : leftAsIs) {
        if (state != job.state)
            continue;
        row.tag = tag;
        row.detail = ErrorFallback::presented(job).detail;
        if (row.detail->empty())
            row.detail = std::string(word);
    }
}

}  // namespace

// Requires a finished job with no copy held to save; the caller relies on this to show either a
// chosen copy or this one.
std::optional<Candidate> RowPresentation::uncheckedCopyOnOffer(const Job& job) {
    if ((job.state != JobState::ready && job.state != JobState::unchanged) || job.holdsCopyToSave())
        return std::nullopt;
    const auto own = job.published();
    const std::int64_t original = job.response ? job.response->originalBytes : 0;
    // With no response the original is 0 and reduction gives nothing, so no copy is offered
    // without a size to compare.
    if (!own || own->isChecked() || !reduction(original, own->bytes()))
        return std::nullopt;
    return own;
}

RowPresentation::RowPresentation(const Job& job) {
    const std::int64_t original = job.response ? job.response->originalBytes : 0;
    // There is no default case: a state added to JobState needs its own case, or its row stays
    // blank.
    switch (job.state) {
        case JobState::queued:
            // A silent original outranks the wait for space, and both outrank the plain wait.
            detail = job.arriving && job.sourceStanding == SourceStanding::silent
                         ? Refusals::arrivalSilentRow
                     : job.waitingForSpace ? ScratchBudget::waitingRow
                                           : "Waiting its turn";
            break;
        case JobState::running:
            presentRunning(job, *this);
            break;
        case JobState::ready:
        case JobState::unchanged:
            presentFinished(job, original, *this);
            break;
        case JobState::saved:
            presentSaved(job, original, *this);
            break;
        case JobState::skipped:
        case JobState::cancelled:
        case JobState::failed:
            presentLeft(job, *this);
            break;
    }
}

std::string RowPresentation::shareOfferHelp(const Job& job) {
    std::string help = "Make a JPEG copy that opens on any computer, phone or website.";
    const auto jpeg = job.candidate(PreviewSlot::of(Alternative::jpeg));
    if (jpeg && job.response && jpeg->bytes() > job.response->originalBytes)
        help += " It is usually larger than the HEIC.";
    return help;
}

std::string_view RowPresentation::text(Tag tag) {
    return raw_values::rawOf(tagTexts, tag);
}

std::optional<std::string> RowPresentation::reduction(std::int64_t original, std::int64_t result) {
    // These checks guarantee a saving above 0 and below the original, which wholePercent needs.
    if (original <= 0 || result <= 0 || result >= original)
        return std::nullopt;
    const std::int64_t saving = original - result;
    // From 10,000 bytes to 9,800 saves 2 %, but 200 bytes is under the 256 minimum, so nothing is
    // shown; down to 6,300 gives "−37%".
    if (saving < ReadySaving::requiredBytes(original))
        return std::nullopt;
    return "−" + std::to_string(wholePercent(saving, original)) + "%";
}

std::optional<std::string> RowPresentation::copyNote(const Candidate& copy) {
    // For an unchecked copy the worker's message is not consulted at all.
    if (!copy.isChecked())
        return std::string(HEICRecompression::picked);
    return plainNote(copy.result.message);
}

std::optional<std::string> RowPresentation::plainNote(std::string_view message) {
    std::vector<std::string> parts;
    for (const auto& raw : RowText::split(message)) {
        auto part = trimmed(raw);
        if (!isCommonPart(part))
            parts.push_back(std::move(part));
    }
    // Merging comes after trimming, as it matches exact texts: "Veltrin quality · Sharing copy ·
    // Illustrator editing data removed" ends as "Sharing copy without Illustrator editing data".
    mergeSharingCopy(parts);
    if (parts.empty())
        return std::nullopt;
    return RowText::joined(parts);
}

}  // namespace veltrin
