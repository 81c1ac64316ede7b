#include "VeltrinPlatform/files/RegularFiles.h"

#include "VeltrinCore/queue/rows/ConsoleReport.h"

namespace veltrin {

std::vector<std::filesystem::path> regularFiles(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> kept;
    for (const auto& file : files) {
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            kept.push_back(file);
    }
    return kept;
}

std::optional<std::string_view> whyNotTaken(const std::filesystem::path& file) {
    std::error_code error;
    const auto type = std::filesystem::status(file, error).type();
    if (type == std::filesystem::file_type::not_found)
        return ConsoleReport::missing;
    if (type != std::filesystem::file_type::regular)
        return ConsoleReport::notAFile;
    return std::nullopt;
}

}  // namespace veltrin
