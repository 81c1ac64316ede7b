#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace veltrin::PDFImagePlacements {

// What precedes an operator in a content stream.
struct Operand {
    enum class Kind { number, name, other };
    Kind kind = Kind::other;
    double number = 0;  // for a number
    std::string name;   // for a name: as written, with its "/" and #xx escapes undecoded

    static Operand numberOf(double value) { return {Kind::number, value, {}}; }
    static Operand nameOf(std::string text) { return {Kind::name, 0, std::move(text)}; }
    static Operand other() { return {}; }
    bool operator==(const Operand&) const = default;
};

// Calls `body` once per operator of the content stream, in stream order, with the operands
// collected since the previous one. Strings, arrays, dictionaries and comments are passed over
// as raw bytes; only names and other regular tokens become text (UTF-8, invalid sequences
// replaced). Inline image data are skipped to their "EI". An unterminated comment or inline
// image ends the stream, dropping the operands collected so far. Pure; safe from any thread.
void operations(
    std::span<const std::uint8_t> content,
    const std::function<void(const std::string& op, const std::vector<Operand>& operands)>& body);

}  // namespace veltrin::PDFImagePlacements
