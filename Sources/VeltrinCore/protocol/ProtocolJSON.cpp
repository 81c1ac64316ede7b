/*
 * Reads typed fields out of a parsed JSON object and turns each mismatch into a DecodingError that
 * names the key. The exported readers combine two private steps: a lookup by key, then a type
 * check that converts the value. Required readers fail on a missing key, while optional ones
 * answer nothing for it.
 */
#include "VeltrinCore/protocol/ProtocolJSON.h"

namespace veltrin::protocol_json {

namespace {
// Answers a pointer into `object`, not a copy, so it holds only while `object` lives unchanged.
const nlohmann::json* field(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key);
    if (value == nullptr)
        throw DecodingError(std::string("missing key ") + key);
    return *value;
}

std::int64_t integer(const nlohmann::json& value, const char* key) {
    // This test comes before the conversion because is_number_integer() is also true for unsigned
    // values, and one above INT64_MAX would wrap to a negative number in get<std::int64_t>().
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) {
        throw DecodingError(std::string("integer out of range for ") + key);
    }
    // The stored JSON type decides, not the value: 1.0 is parsed as a floating-point number and
    // refused here.
    if (!value.is_number_integer())
        throw DecodingError(std::string("not an integer: ") + key);
    return value.get<std::int64_t>();
}

double number(const nlohmann::json& value, const char* key) {
    if (!value.is_number())
        throw DecodingError(std::string("not a number: ") + key);
    return value.get<double>();
}

std::string string(const nlohmann::json& value, const char* key) {
    if (!value.is_string())
        throw DecodingError(std::string("not a string: ") + key);
    return value.get<std::string>();
}
}  // namespace

nlohmann::json parseObject(const std::string& text) {
    // With `false` as third argument the parser reports bad syntax as a discarded value instead of
    // its own exception, so callers see DecodingError for malformed text and for a valid array or
    // number alike.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        throw DecodingError("not a JSON object");
    return parsed;
}

std::int64_t requiredInteger(const nlohmann::json& object, const char* key) {
    return integer(required(object, key), key);
}

std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key);
    // An explicit null counts as absent in the optional readers; in the required ones it fails the
    // type check.
    if (value == nullptr || value->is_null())
        return std::nullopt;
    return integer(*value, key);
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    return string(required(object, key), key);
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    return string(*value, key);
}

std::optional<bool> optionalBool(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (!value->is_boolean())
        throw DecodingError(std::string("not a truth value: ") + key);
    return value->get<bool>();
}

double requiredNumber(const nlohmann::json& object, const char* key) {
    return number(required(object, key), key);
}

std::optional<double> optionalNumber(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    return number(*value, key);
}

// The reference points into `object`, so the caller must keep that alive while using it.
const nlohmann::json& requiredObject(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_object())
        throw DecodingError(std::string("not an object: ") + key);
    return value;
}

}  // namespace veltrin::protocol_json
