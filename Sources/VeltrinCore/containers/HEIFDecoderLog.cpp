/*
 * Lowers the whole log once, then runs plain substring searches on that copy: first for a severity
 * word, then for phrases that name damage.
 */
#include "VeltrinCore/containers/HEIFDecoderLog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace veltrin::HEIFDecoderLog {

bool reportsDamage(std::string_view log) {
    std::string lower(log);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto holds = [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; };
    if (!holds("warning") && !holds("error"))
        return false;
    // Phrases here must be in lower case to match the lowered copy. "error decoding" passes both
    // tests by itself; "truncated" alone does not.
    static constexpr std::array<std::string_view, 6> damage = {"unexpected end of file",
                                                               "outside of file bounds",
                                                               "error decoding",
                                                               "decoding error",
                                                               "corrupt",
                                                               "truncated"};
    return std::any_of(damage.begin(), damage.end(), holds);
}

}  // namespace veltrin::HEIFDecoderLog
