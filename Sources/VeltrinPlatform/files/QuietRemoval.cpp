#include "VeltrinPlatform/files/QuietRemoval.h"

namespace veltrin {

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace veltrin
