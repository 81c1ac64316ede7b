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

}  // namespace veltrin::protocol_json

#include "VeltrinCore/base/VeltrinError.h"

template <typename Value>
Value veltrin::protocol_json::known(std::optional<Value> value, const char* key) {
    if (!value)
        throw DecodingError(std::string("unknown value for ") + key);
    return *value;
}
