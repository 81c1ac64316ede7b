/*
 * Gathers the facts for a diagnostics report: the given version, build and last error, the machine
 * model, and a system name read from the os-release file. The file's text passes through field and
 * unquoted, one KEY=value line at a time.
 */
#include "Veltrin/updates/SystemDetails.h"

#include <fstream>
#include <sstream>

#include "VeltrinPlatform/system/MachineModel.h"

namespace veltrin::SystemDetails {

namespace {

// A file that cannot be opened gives an empty string, which diagnostics takes as the cue to try
// the second path.
std::string contents(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string unquoted(std::string_view value) {
    // Requiring two characters keeps a lone quote from counting as both ends. "24.04" in quotes
    // has 7 characters, and the middle 5 remain.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::string field(std::string_view text, std::string_view key) {
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        // The "=" must follow the key directly, so NAME matches neither PRETTY_NAME= nor a longer
        // key that starts with NAME.
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == '=')
            return unquoted(std::string_view(line).substr(key.size() + 1));
    }
    return "";
}

}  // namespace

// NAME="Fedora Linux" with VERSION_ID=40 gives "Fedora Linux 40"; without a version the name
// stands alone.
std::string systemName(std::string_view osRelease) {
    const auto name = field(osRelease, "NAME");
    const auto version = field(osRelease, "VERSION_ID");
    if (name.empty())
        return "Linux";
    return version.empty() ? name : name + " " + version;
}

Diagnostics diagnostics(const std::string& version, const std::string& build,
                        const std::optional<std::string>& rawLastError) {
    auto release = contents("/etc/os-release");
    if (release.empty())
        release = contents("/usr/lib/os-release");
    return Diagnostics(version, build, systemName(release), machineModel(), rawLastError);
}

}  // namespace veltrin::SystemDetails
