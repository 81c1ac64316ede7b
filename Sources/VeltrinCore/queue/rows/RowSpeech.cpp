/*
 * Words a row for a screen reader. It builds the job's RowPresentation first and rephrases that
 * row's size, saving, tag and detail, so speech follows the same decisions as the screen. The
 * labels of the actions are composed from the file name and the job's own state.
 */
#include "VeltrinCore/queue/rows/RowSpeech.h"

#include <vector>

#include "VeltrinCore/queue/rows/PreviewChoices.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/queue/rows/RowText.h"
#include "VeltrinCore/wording/ByteCount.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

namespace {

// A size takes precedence over a tag; a row with neither, such as a queued one, has no result to
// speak.
std::optional<std::string> spokenResult(const RowPresentation& row) {
    if (row.resultSize) {
        if (!row.saving)
            return *row.resultSize;
        return *row.resultSize + ", " + RowSpeech::spokenSaving(*row.saving);
    }
    if (row.tag)
        return std::string(RowPresentation::text(*row.tag));
    return std::nullopt;
}

std::optional<std::string> spokenDetail(const RowPresentation& row) {
    if (!row.detail || row.detail->empty())
        return std::nullopt;
    // The shorter sentence avoids repeating the "Already small" tag spoken just before it.
    if (*row.detail == RowPresentation::alreadyLight)
        return std::string(RowPresentation::alreadyLightSpoken);
    return RowText::replacingSeparators(*row.detail, ", ");
}

// The two waits come first, in the order the row's detail uses, because the same control then
// stops the wait instead of saving.
std::string spokenSave(const Job& job, const std::string& name) {
    if (job.checkingOriginal)
        return "Stop checking the original of " + name + " and leave its copy unsaved";
    if (job.savingCopy)
        return "Stop waiting for the copy of " + name + " to be saved";
    auto chosen = job.chosenCandidate();
    if (!chosen)
        return "Save " + name;
    const auto target = SaveTarget::of(job, *chosen);
    return "Save " + name + " as " + target.name + " " + target.place();
}

std::optional<std::string> spokenOffer(const Job& job, const RowPresentation& row,
                                       const std::string& name) {
    if (!row.shareOffer)
        return std::nullopt;
    auto entry = job.alternatives.find(Alternative::jpeg);
    if (entry != job.alternatives.end()) {
        // An entry without a finished copy falls through to the "Make" wording.
        if (auto jpeg = entry->second.candidate())
            return "Show the JPEG copy of " + name + ", " + fileStyleBytes(jpeg->bytes()) +
                   ", which opens everywhere";
    }
    return "Make a JPEG copy of " + name + " that opens everywhere";
}

}  // namespace

RowSpeech::RowSpeech(const Job& job) {
    const RowPresentation row(job);
    const std::string name = job.source.filename().string();
    result = spokenResult(row);
    // The name is always present, so the summary is never without a first part: "holiday.heic, 3
    // MB, 25 percent smaller, from 4 MB".
    std::vector<std::string> parts{name};
    if (result)
        parts.push_back(*result);
    if (auto detail = spokenDetail(row))
        parts.push_back(*detail);
    for (std::size_t i = 0; i < parts.size(); ++i)
        summary += (i > 0 ? ", " : "") + parts[i];
    preview = "Preview " + name;
    save = spokenSave(job, name);
    showCopy = "Show the saved copy of " + name + " " + PlatformWording::inFileManager;
    remove = "Remove " + name + " from the list";
    cancel = "Cancel " + name;
    shareOffer = spokenOffer(job, row, name);
}

// Keeps only the digits, so "−37%" becomes "37 percent smaller"; a text without digits is returned
// unchanged.
std::string RowSpeech::spokenSaving(std::string_view saving) {
    std::string digits;
    for (char c : saving) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    return digits.empty() ? std::string(saving) : digits + " percent smaller";
}

}  // namespace veltrin
