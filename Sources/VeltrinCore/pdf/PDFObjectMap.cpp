/*
 * Looks up and converts values in qpdf's object map without throwing on a shape it did not expect.
 * The lookups accept nullptr or a value of the wrong kind and answer nullptr, so calls can be
 * chained and only the last result tested. entry turns a reference into its map entry; dictionary,
 * valueDictionary and follow build on it and differ in how far they go and whether a stream's
 * dictionary will do. The pointers and text views returned point into the caller's JSON, and
 * nothing is copied or cached.
 */
#include "VeltrinCore/pdf/PDFObjectMap.h"

#include <cmath>

namespace veltrin::PDFObjectMap {

namespace {

// Digits up to the first space; the position after that space, or npos.
std::size_t afterDigits(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    if (at == from || at >= text.size() || text[at] != ' ')
        return std::string_view::npos;
    return at + 1;
}

// A dictionary in place, or what `ofEntry` takes from the entry a string names.
template <typename OfEntry>
const nlohmann::json* dictionaryIn(const Map& objects, const nlohmann::json* value,
                                   OfEntry ofEntry) {
    if (value == nullptr)
        return nullptr;
    if (value->is_object())
        return value;
    if (!value->is_string())
        return nullptr;
    // The string is not tested for the form of a reference; one that names no entry finds nothing.
    // Only this one step is taken, so an entry whose value is itself a reference gives no
    // dictionary.
    const auto* found = entry(objects, value->get_ref<const std::string&>());
    return found == nullptr ? nullptr : ofEntry(*found);
}

}  // namespace

bool isReferenceText(std::string_view text) {
    // For "12 0 R" second is 3 and last is 5, the place of the R in a text of 6. The size is
    // compared before text[last] is read, because a text ending in its second space puts last one
    // past the end.
    auto second = afterDigits(text, 0);
    if (second == std::string_view::npos)
        return false;
    auto last = afterDigits(text, second);
    return last != std::string_view::npos && last + 1 == text.size() && text[last] == 'R';
}

bool isReference(const nlohmann::json& value) {
    return value.is_string() && isReferenceText(value.get_ref<const std::string&>());
}

const nlohmann::json* entry(const Map& objects, std::string_view reference) {
    if (!objects.is_object())
        return nullptr;
    // The reference must be spelled exactly as in the key: "12 0 R" looks up "obj:12 0 R".
    auto found = objects.find("obj:" + std::string(reference));
    return found != objects.end() && found->is_object() ? &*found : nullptr;
}

const nlohmann::json* member(const nlohmann::json* object, std::string_view key) {
    if (object == nullptr || !object->is_object())
        return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

const nlohmann::json* streamDictionaryOf(const nlohmann::json& entry) {
    const auto* dict = member(member(&entry, "stream"), "dict");
    return dict != nullptr && dict->is_object() ? dict : nullptr;
}

// A "value" that is present but no dictionary does not end the search; the stream is still tried.
const nlohmann::json* dictionaryOf(const nlohmann::json& entry) {
    const auto* value = member(&entry, "value");
    if (value != nullptr && value->is_object())
        return value;
    return streamDictionaryOf(entry);
}

const nlohmann::json* dictionary(const Map& objects, const nlohmann::json* value) {
    return dictionaryIn(objects, value, dictionaryOf);
}

const nlohmann::json* valueDictionary(const Map& objects, const nlohmann::json* value) {
    return dictionaryIn(objects, value, [](const nlohmann::json& found) {
        const auto* dictionary = member(&found, "value");
        return dictionary != nullptr && dictionary->is_object() ? dictionary : nullptr;
    });
}

// The step limit also ends circular references: an object whose value names itself comes back as
// that reference text once the steps are used up. A value that is no reference returns at once,
// and with steps at 0 the input comes back unchanged.
const nlohmann::json* follow(const Map& objects, const nlohmann::json* value, int steps) {
    for (int step = 0; step < steps && value != nullptr && isReference(*value); ++step) {
        const auto* found = entry(objects, value->get_ref<const std::string&>());
        if (found == nullptr)
            return nullptr;
        const auto* stream = member(found, "stream");
        value = stream != nullptr && stream->is_object() ? member(stream, "dict")
                                                         : member(found, "value");
    }
    return value;
}

std::optional<double> number(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// nlohmann::json counts unsigned numbers as integers too, so the first test leaves them out and
// the second checks them against the signed range: 9223372036854775808 gives nothing instead of
// turning negative. Other numbers go through a double, where 2.9 gives 2 and -2.9 gives -2.
std::optional<std::int64_t> integer(const nlohmann::json* value) {
    if (value != nullptr && value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value != nullptr && value->is_number_unsigned()) {
        auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    auto real = number(value);
    // 2^63 is the first double beyond the range; NaN fails every comparison.
    if (!real || !(std::fabs(*real) < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*real));
}

// The view points at the string inside the JSON value, so it must not be used after that value is
// changed or destroyed.
std::optional<std::string_view> text(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get_ref<const std::string&>();
}

}  // namespace veltrin::PDFObjectMap
