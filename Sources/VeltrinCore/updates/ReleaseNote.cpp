/*
 * Turns JSON text into release notes by strict checks. `decodeList` parses the text and walks the
 * array, `decodeNote` builds one note, and each of its keys goes through `member`, so a missing
 * key and a wrong type fail alike. One bad element rejects the whole list, since the exception
 * leaves the loop. The build stays text here and is read separately by `buildNumber`.
 */
#include "VeltrinCore/updates/ReleaseNote.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

using nlohmann::json;

// The returned reference points into `object`, so it is good only while the parsed document lives.
const json& member(const json& object, const char* key, json::value_t type) {
    if (!object.is_object() || !object.contains(key) || object.at(key).type() != type)
        throw DecodingError(std::string("release note without a valid \"") + key + "\"");
    return object.at(key);
}

std::string text(const json& object, const char* key) {
    return member(object, key, json::value_t::string).get<std::string>();
}

ReleaseNote decodeNote(const json& object) {
    ReleaseNote note{text(object, "version"), text(object, "build"), {}, {}};
    for (const auto& highlight : member(object, "highlights", json::value_t::array))
        note.highlights.push_back({text(highlight, "title"), text(highlight, "detail")});
    for (const auto& change : member(object, "smaller", json::value_t::array)) {
        if (!change.is_string())
            throw DecodingError("release note with a smaller change that is not text");
        note.smaller.push_back(change.get<std::string>());
    }
    return note;
}

}  // namespace

std::vector<ReleaseNote> ReleaseNote::decodeList(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value, which is not an array and
    // fails the next test.
    const auto document = json::parse(text, nullptr, false);
    if (!document.is_array())
        throw DecodingError("release notes are not a JSON array");
    std::vector<ReleaseNote> notes;
    for (const auto& element : document)
        notes.push_back(decodeNote(element));
    return notes;
}

std::optional<long long> ReleaseNote::buildNumber(std::string_view text) {
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    // `from_chars` takes a minus but no plus, so the plus is cut by hand; without the second test
    // "+-5" would read as -5.
    if (text.empty() || (plus && text.starts_with('-')))
        return std::nullopt;
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // For "12a" parsing stops at the "a", short of the end, and the text is refused; overflow
    // arrives as an error.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

}  // namespace veltrin
