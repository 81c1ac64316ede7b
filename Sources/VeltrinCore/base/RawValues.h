/*
 * Converts between enumeration cases and their text by a linear search of one table, so both
 * directions share the same pairs. The first match wins when a case or text appears twice.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// Tables that pair each enumeration case with its raw text value.
namespace veltrin::raw_values {

template <typename Value, std::size_t N>
using Table = std::array<std::pair<Value, std::string_view>, N>;

template <typename Value, std::size_t N>
constexpr std::string_view rawOf(const Table<Value, N>& table, Value value) {
    for (const auto& [candidate, raw] : table) {
        if (candidate == value)
            return raw;
    }
    // A case absent from the table gives empty text, not an error.
    return {};
}

template <typename Value, std::size_t N>
constexpr std::optional<Value> valueOf(const Table<Value, N>& table, std::string_view raw) {
    for (const auto& [value, candidate] : table) {
        if (candidate == raw)
            return value;
    }
    return std::nullopt;
}

}  // namespace veltrin::raw_values
