#include "Veltrin/sheet/VideoComparisonSlot.h"

namespace veltrin {

QWidget* makeVideoComparison(const std::filesystem::path&, const std::filesystem::path&, QWidget*) {
    return nullptr;
}

}  // namespace veltrin
