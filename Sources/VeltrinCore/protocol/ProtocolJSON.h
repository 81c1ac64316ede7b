#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Strict field readers shared by the two protocol files: a missing required key or a value of
// the wrong JSON type throws DecodingError, so a file decodes as a whole or not at all.
namespace veltrin::protocol_json {

nlohmann::json parseObject(const std::string& text);
std::int64_t requiredInteger(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key);
std::string requiredString(const nlohmann::json& object, const char* key);
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key);
std::optional<bool> optionalBool(const nlohmann::json& object, const char* key);
// Any JSON number, integer or not.
double requiredNumber(const nlohmann::json& object, const char* key);
std::optional<double> optionalNumber(const nlohmann::json& object, const char* key);
const nlohmann::json& requiredObject(const nlohmann::json& object, const char* key);

// A raw enumeration value that maps to nothing fails the decoding.
template <typename Value>
Value known(std::optional<Value> value, const char* key);

// The key's JSON number as a value of the integer type Number when it converts exactly (1.0
// does, 2.5 and -1 for an unsigned type do not); nothing for a missing key, another JSON type
// or a value out of the type's range. Rules files read their numbers this way.
template <typename Number>
std::optional<Number> exactInteger(const nlohmann::json& object, const char* key);

}  // namespace veltrin::protocol_json

#include <cmath>
#include <limits>
#include <type_traits>

#include "VeltrinCore/base/VeltrinError.h"

template <typename Value>
Value veltrin::protocol_json::known(std::optional<Value> value, const char* key) {
    if (!value)
        throw DecodingError(std::string("unknown value for ") + key);
    return *value;
}

template <typename Number>
std::optional<Number> veltrin::protocol_json::exactInteger(const nlohmann::json& object,
                                                           const char* key) {
    using Limits = std::numeric_limits<Number>;
    auto entry = object.find(key);
    if (entry == object.end() || !entry->is_number())
        return std::nullopt;
    if (entry->is_number_unsigned()) {
        auto value = entry->template get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(Limits::max()))
            return std::nullopt;
        return static_cast<Number>(value);
    }
    if (entry->is_number_integer()) {
        auto value = entry->template get<std::int64_t>();
        if (value < 0 && std::is_unsigned_v<Number>)
            return std::nullopt;
        if (static_cast<long double>(value) < static_cast<long double>(Limits::lowest()) ||
            static_cast<long double>(value) > static_cast<long double>(Limits::max()))
            return std::nullopt;
        return static_cast<Number>(value);
    }
    auto value = entry->template get<double>();
    if (!std::isfinite(value) || value != std::trunc(value) ||
        value < static_cast<double>(Limits::lowest()) || value >= std::ldexp(1.0, Limits::digits))
        return std::nullopt;
    return static_cast<Number>(value);
}
