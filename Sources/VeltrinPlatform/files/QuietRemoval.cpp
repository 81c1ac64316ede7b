/*
 * Deletes scratch files through the error_code overloads of std::filesystem: a file already gone
 * is no error, and a folder that cannot be opened lists no entries.
 */
#include "VeltrinPlatform/files/QuietRemoval.h"

namespace veltrin {

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

void removeStartingWith(const std::filesystem::path& folder, std::string_view prefix) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().starts_with(prefix))
            removeQuietly(entry.path());
    }
}

}  // namespace veltrin
