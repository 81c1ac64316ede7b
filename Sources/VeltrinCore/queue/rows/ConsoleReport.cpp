#include "VeltrinCore/queue/rows/ConsoleReport.h"

#include <vector>

#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/queue/rows/RowText.h"
#include "VeltrinCore/wording/ByteCount.h"

namespace veltrin {

namespace {

// "1.2 MB instead of 4.1 MB (−71%)", or the copy's size alone when the original's is unknown.
std::string sizes(const Job& job, std::int64_t copyBytes) {
    std::string text = fileStyleBytes(copyBytes);
    const auto original =
        job.response ? std::optional(job.response->originalBytes) : job.sourceBytes;
    if (!original)
        return text;
    text += " instead of " + fileStyleBytes(*original);
    if (auto saving = RowPresentation::reduction(*original, copyBytes))
        text += " (" + *saving + ")";
    return text;
}

std::string finished(std::string text) {
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?')
        text += '.';
    return text;
}

}  // namespace

std::string ConsoleReport::sentence(const Job& job, const std::optional<std::string>& saveFailure) {
    const std::string name = job.source.filename().string();
    if (job.state == JobState::saved && job.saved) {
        const auto bytes = job.savedBytes.value_or(0);
        return name + ": a copy of " + sizes(job, bytes) + ", saved as " + job.saved->string() +
               ".";
    }
    if (const auto copy = job.chosenCandidate();
        copy && (job.state == JobState::ready || job.state == JobState::unchanged))
        return name + ": a copy of " + sizes(job, copy->bytes()) + " was made but not saved: " +
               finished(saveFailure.value_or("there was no folder to save it in"));
    const RowPresentation row(job);
    std::vector<std::string> parts;
    if (row.tag)
        parts.emplace_back(RowPresentation::text(*row.tag));
    if (row.detail && !row.detail->empty())
        parts.push_back(*row.detail);
    if (parts.empty())
        parts.emplace_back("not finished");
    return name + ": " + finished(RowText::joined(parts));
}

}  // namespace veltrin
