/*
 * Measures and cuts UTF-8 text with ICU by two kinds of walk. `forEachBoundary` visits the ends of
 * grapheme clusters for `characterCount` and `prefix`; `codePointAt` and `codePointBefore` step
 * over single code points for the white-space functions and `codePoint`. Positions are byte
 * offsets throughout, so they can slice the text directly.
 */
#include "VeltrinCore/updates/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace veltrin::UnicodeText {

namespace {

// Byte offsets of every cluster boundary after the start, over the UTF-8 text itself.
template <typename Visit>
void forEachBoundary(std::string_view text, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utf8(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status),
        &utext_close);
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // When ICU cannot supply the text or the iterator nothing is visited, so `characterCount`
    // gives 0 and `prefix` an empty text.
    if (U_FAILURE(status))
        return;
    clusters->setText(utf8.get(), status);
    for (auto end = clusters->next(); U_SUCCESS(status) && end != icu::BreakIterator::DONE;
         end = clusters->next()) {
        if (!visit(static_cast<std::size_t>(end)))
            return;
    }
}

// Needs an offset before the end. Malformed bytes give a negative code, but the offset still moves
// on, so a loop over them ends.
UChar32 codePointAt(std::string_view text, std::size_t& offset) {
    UChar32 c = 0;
    int32_t i = static_cast<int32_t>(offset);
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c;
}

// Needs an offset above 0 and leaves it at the start of the code point it returns.
UChar32 codePointBefore(std::string_view text, std::size_t& offset) {
    UChar32 c = 0;
    int32_t i = static_cast<int32_t>(offset);
    U8_PREV(text.data(), 0, i, c);
    offset = static_cast<std::size_t>(i);
    return c;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    // The comma expression counts the boundary and then yields true, which keeps the walk going.
    forEachBoundary(text, [&](std::size_t) { return ++count, true; });
    return count;
}

std::string prefix(std::string_view text, std::size_t limit) {
    std::size_t kept = 0;
    std::size_t count = 0;
    forEachBoundary(text, [&](std::size_t end) {
        // With a limit of 2, the first two ends are kept and the third call stops the walk. With a
        // limit of 0 the first call stops it and nothing is kept.
        if (count++ == limit)
            return false;
        kept = end;
        return true;
    });
    return std::string(text.substr(0, kept));
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    for (std::size_t next = 0; begin < text.size(); begin = next) {
        // `next` is already past the tested code point; the break skips `begin = next`, so `begin`
        // stays on the first one that is not white space.
        if (!u_isUWhiteSpace(codePointAt(text, next)))
            break;
    }
    std::size_t end = text.size();
    // In a text of white space alone `begin` has reached the end, so this loop does not run and
    // the result is empty.
    for (std::size_t previous = end; end > begin; end = previous) {
        if (!u_isUWhiteSpace(codePointBefore(text, previous)))
            break;
    }
    return std::string(text.substr(begin, end - begin));
}

bool containsWhiteSpace(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        if (u_isUWhiteSpace(codePointAt(text, offset)))
            return true;
    }
    return false;
}

std::optional<char32_t> codePoint(std::string_view text, std::size_t& offset) {
    // Works on a copy so that a malformed sequence leaves the caller's offset untouched.
    auto next = offset;
    const auto code = codePointAt(text, next);
    if (code < 0)
        return std::nullopt;
    offset = next;
    return static_cast<char32_t>(code);
}

}  // namespace veltrin::UnicodeText
