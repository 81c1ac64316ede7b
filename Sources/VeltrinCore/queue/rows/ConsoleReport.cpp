#include "VeltrinCore/queue/rows/ConsoleReport.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "VeltrinCore/domain/Publication.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/queue/rows/RowText.h"
#include "VeltrinCore/updates/UnicodeText.h"
#include "VeltrinCore/wording/ByteCount.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

// "1.2 MB instead of 4.1 MB (−71%)", or the copy's size alone when the original's is unknown.
// Two sizes that differ are written so that they differ ("19.4 KB instead of 20.2 KB").
std::string sizes(const Job& job, std::int64_t copyBytes) {
    const auto original =
        job.response ? std::optional(job.response->originalBytes) : job.sourceBytes;
    if (!original)
        return fileStyleBytes(copyBytes);
    const auto [copy, before] = fileStyleBytesApart(copyBytes, *original);
    std::string text = copy + " instead of " + before;
    if (auto saving = RowPresentation::reduction(*original, copyBytes))
        text += " (" + *saving + ")";
    return text;
}

constexpr const char* hexDigits = "0123456789abcdef";

// "\x1b" for a byte, "\u202e" for a character beyond ASCII.
std::string escaped(char32_t code, bool beyondASCII) {
    switch (code) {
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        case '\\':
            return "\\\\";
        default:
            break;
    }
    // Four hex digits end at U+FFFF; a character past them takes eight, as in C.
    const bool beyondBMP = code > 0xFFFF;
    std::string escape = beyondBMP ? "\\U" : beyondASCII ? "\\u" : "\\x";
    for (int shift = beyondBMP ? 28 : beyondASCII ? 12 : 4; shift >= 0; shift -= 4)
        escape += hexDigits[(code >> shift) & 0xF];
    return escape;
}

// The characters beyond ASCII that are shown escaped: the C1 controls, and the invisible format
// characters that could reorder, join or hide what a line shows (the Arabic letter mark, the
// zero-width characters and the marks of writing direction, the line and paragraph separators,
// the embeddings and overrides, the word joiner and the isolates, the byte order mark), the soft
// hyphen and the Mongolian vowel separator, which most lines show as nothing, and the tags.
bool isHidden(char32_t code) {
    constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x80, 0x9F},     {0xAD, 0xAD},     {0x61C, 0x61C},   {0x180E, 0x180E},   {0x200B, 0x200F},
        {0x2028, 0x202E}, {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xE0000, 0xE007F},
    };
    return std::any_of(std::begin(ranges), std::end(ranges), [code](const auto& range) {
        return code >= range.first && code <= range.second;
    });
}

// The C0 controls, DEL and the backslash, each byte that begins no well-formed UTF-8 sequence
// and the hidden characters become escapes, so the line is UTF-8 whatever the name's bytes: a
// stray byte such as 0x9b would otherwise begin a control sequence on an 8-bit terminal.
std::string printable(std::string_view text) {
    std::string line;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        auto next = i;
        const auto code = UnicodeText::codePoint(text, next);
        if (byte < 0x20 || byte == 0x7F || byte == '\\' || !code) {
            line += escaped(byte, false);
            ++i;
        } else if (isHidden(*code)) {
            line += escaped(*code, true);
            i = next;
        } else {
            line += text.substr(i, next - i);
            i = next;
        }
    }
    return line;
}

// Why a copy was not saved in `folder`, said without the window's advice: what happened, and
// where. A sentence of another failure is kept as it is.
std::string notSavedIn(const ConsoleReport::SaveFailure& failure,
                       const std::filesystem::path& folder) {
    const std::string where = folder.string();
    if (failure.readOnly)
        return "the file system holding " + where + " is read-only";
    const auto& sentence = failure.sentence;
    const std::pair<const char*, std::string> said[] = {
        {Refusals::saveNotAllowed, "Veltrin isn't allowed to write in " + where},
        {Refusals::saveDiskFull, "the disk holding " + where + " is full"},
        {Refusals::saveFailed, "it couldn't be written to " + where},
        {Refusals::saveNamesTaken, where + " already holds " +
                                       std::to_string(Publication::namesTried) +
                                       " copies with this name"},
        {Refusals::originalMissing, "the original is no longer in " + where},
        {Refusals::originalUnreadable, "Veltrin isn't allowed to read the original in " + where},
    };
    for (const auto& [window, line] : said)
        if (sentence == window)
            return line;
    return sentence;
}

std::string finished(std::string text) {
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?')
        text += '.';
    return text;
}

}  // namespace

std::string ConsoleReport::sentence(const std::filesystem::path& given, const Job& job,
                                    const std::optional<SaveFailure>& saveFailure) {
    const std::string& name = given.native();
    if (job.state == JobState::saved && job.saved) {
        const auto bytes = job.savedBytes.value_or(0);
        return printable(name + ": a copy of " + sizes(job, bytes) + ", saved as " +
                         job.saved->string() + ".");
    }
    if (const auto copy = job.chosenCandidate();
        copy && (job.state == JobState::ready || job.state == JobState::unchanged))
        return printable(name + ": a copy of " + sizes(job, copy->bytes()) +
                         " was made but not saved: " +
                         finished(saveFailure ? notSavedIn(*saveFailure, job.source.parent_path())
                                              : "there was no folder to save it in"));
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

std::string ConsoleReport::name(const std::filesystem::path& given) {
    return printable(given.native());
}

std::string ConsoleReport::refused(const std::filesystem::path& given, std::string_view why) {
    return printable(given.native() + ": " + std::string(why));
}

std::string ConsoleReport::sameFile(const std::filesystem::path& given,
                                    const std::filesystem::path& first) {
    return printable(given.native() + ": the same file as " + first.native() + ".");
}

}  // namespace veltrin
