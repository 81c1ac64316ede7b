/*
 * Copies the process's environment block into containers that own their strings, split into names
 * and values or as whole entries.
 */
#include "VeltrinPlatform/processes/ProcessEnvironment.h"

#include <string_view>

extern char** environ;

namespace veltrin {

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Only the first '=' splits, so "A=b=c" gives "A" and "b=c"; of a repeated name the first
        // entry stays.
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            entries.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return entries;
}

std::vector<std::string> processEnvironmentEntries() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

}  // namespace veltrin
