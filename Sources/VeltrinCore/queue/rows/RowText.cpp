/*
 * Joins parts with the shared separator and cuts text apart at it; replacing separators is a split
 * followed by a join with other glue.
 */
#include "VeltrinCore/queue/rows/RowText.h"

namespace veltrin::RowText {

namespace {

std::string joinedWith(const std::vector<std::string>& parts, std::string_view glue) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += glue;
        text += parts[i];
    }
    return text;
}

}  // namespace

std::string joined(const std::vector<std::string>& parts) {
    return joinedWith(parts, separator);
}

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> pieces;
    for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
        pieces.emplace_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    // Whatever follows the last separator is kept even when empty, so a text ending in a separator
    // yields a final empty piece.
    pieces.emplace_back(text);
    return pieces;
}

std::string replacingSeparators(std::string_view text, std::string_view with) {
    return joinedWith(split(text), with);
}

}  // namespace veltrin::RowText
