#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What a person counts and sees in a UTF-8 text: characters are extended grapheme clusters,
// white space is the Unicode white-space set, line breaks included.
namespace veltrin::UnicodeText {

std::size_t characterCount(std::string_view text);
// The first `limit` characters, or the whole text when it is shorter.
std::string prefix(std::string_view text, std::size_t limit);
// Without its leading and trailing white space and line breaks.
std::string trimmed(std::string_view text);
bool containsWhiteSpace(std::string_view text);
// The code point of the well-formed UTF-8 sequence that begins at `offset`, moving `offset` past
// it; nothing, with `offset` as it was, for a byte that begins none.
std::optional<char32_t> codePoint(std::string_view text, std::size_t& offset);

}  // namespace veltrin::UnicodeText
