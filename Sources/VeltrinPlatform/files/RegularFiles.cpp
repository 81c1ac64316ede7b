#include "VeltrinPlatform/files/RegularFiles.h"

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

}  // namespace veltrin
