/*
 * Sorts a path by the type status() finds after following links, so a link to a regular file is
 * taken.
 */
#include "VeltrinPlatform/files/RegularFiles.h"

#include "VeltrinCore/queue/rows/ConsoleReport.h"

namespace veltrin {

std::optional<std::string_view> whyNotTaken(const std::filesystem::path& file) {
    std::error_code error;
    const auto type = std::filesystem::status(file, error).type();
    if (type == std::filesystem::file_type::not_found)
        return ConsoleReport::missing;
    // Also refuses a path whose status cannot be read: its type is then none or unknown.
    if (type != std::filesystem::file_type::regular)
        return ConsoleReport::notAFile;
    return std::nullopt;
}

}  // namespace veltrin
