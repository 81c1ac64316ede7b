#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// qpdf's JSON view of a document (its "qpdf" array's second element): "obj:<n> <g> R" keys to
// entries holding "value" or a "stream" with its "dict", and "trailer". Every PDF analysis of
// the core reads it through these helpers. Values are borrowed: a returned pointer lives as long
// as the map; nullptr stands for nothing. Pure; safe from any thread on a map nobody changes.
namespace veltrin::PDFObjectMap {

using Map = nlohmann::json;

// True for a string of digits, one space, digits, one space and R, with nothing around it.
bool isReference(const nlohmann::json& value);
bool isReferenceText(std::string_view text);

// The map's entry "obj:" + reference, when it is a dictionary.
const nlohmann::json* entry(const Map& objects, std::string_view reference);
// The entry's "value" when that is a dictionary, else its stream's "dict" when both are.
const nlohmann::json* dictionaryOf(const nlohmann::json& entry);
// The "dict" of the entry's "stream", when both are dictionaries.
const nlohmann::json* streamDictionaryOf(const nlohmann::json& entry);
// One step: a dictionary is itself; a string names the dictionary of its entry; else nothing.
const nlohmann::json* dictionary(const Map& objects, const nlohmann::json* value);
// The same, but a string names only its entry's "value" dictionary, never a stream's.
const nlohmann::json* valueDictionary(const Map& objects, const nlohmann::json* value);
// Follows reference strings at most `steps` times, each to the entry's stream "dict" when the
// entry holds a stream, else to its "value"; a missing entry or member gives nothing. A value
// still a reference after the last step is returned as it stands.
const nlohmann::json* follow(const Map& objects, const nlohmann::json* value, int steps);

// A member of a dictionary, or nothing when `object` is nothing, no dictionary or lacks it.
const nlohmann::json* member(const nlohmann::json* object, std::string_view key);
// A JSON number (never a truth value) as a double.
std::optional<double> number(const nlohmann::json* value);
// A number truncated toward zero, when it is finite and within the 64-bit range.
std::optional<std::int64_t> integer(const nlohmann::json* value);
// The text of a string value.
std::optional<std::string_view> text(const nlohmann::json* value);

}  // namespace veltrin::PDFObjectMap
