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

std::string escaped(unsigned code, bool beyondASCII) {
    switch (code) {
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        default:
            break;
    }
    constexpr const char* digits = "0123456789abcdef";
    std::string escape = beyondASCII ? "\\u00" : "\\x";
    escape += digits[code >> 4];
    escape += digits[code & 0xF];
    return escape;
}

// The C0 controls and DEL, and the C1 controls as UTF-8 writes them (0xC2 0x80 to 0xC2 0x9F),
// become escapes.
std::string printable(std::string_view text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (byte < 0x20 || byte == 0x7F) {
            line += escaped(byte, false);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            line += escaped(next, true);
            ++i;
        } else {
            line += static_cast<char>(byte);
        }
    }
    return line;
}

std::string nameOf(const std::filesystem::path& file) {
    return file.has_filename() ? file.filename().string() : file.string();
}

std::string finished(std::string text) {
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?')
        text += '.';
    return text;
}

}  // namespace

std::string ConsoleReport::sentence(const Job& job, const std::optional<std::string>& saveFailure) {
    const std::string name = nameOf(job.source);
    if (job.state == JobState::saved && job.saved) {
        const auto bytes = job.savedBytes.value_or(0);
        return printable(name + ": a copy of " + sizes(job, bytes) + ", saved as " +
                         job.saved->string() + ".");
    }
    if (const auto copy = job.chosenCandidate();
        copy && (job.state == JobState::ready || job.state == JobState::unchanged))
        return printable(name + ": a copy of " + sizes(job, copy->bytes()) +
                         " was made but not saved: " +
                         finished(saveFailure.value_or("there was no folder to save it in")));
    const RowPresentation row(job);
    std::vector<std::string> parts;
    if (row.tag)
        parts.emplace_back(RowPresentation::text(*row.tag));
    if (row.detail && !row.detail->empty())
        parts.push_back(*row.detail);
    if (parts.empty())
        parts.emplace_back("not finished");
    return printable(name + ": " + finished(RowText::joined(parts)));
}

std::string ConsoleReport::refused(const std::filesystem::path& file, std::string_view why) {
    return printable(nameOf(file) + ": " + std::string(why));
}

}  // namespace veltrin
