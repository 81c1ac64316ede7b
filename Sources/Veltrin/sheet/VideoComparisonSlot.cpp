/*
 * Creates the video comparison widget behind a plain function, so callers can make one without
 * including its header.
 */
#include "Veltrin/sheet/VideoComparisonSlot.h"

#include "Veltrin/preview/VideoComparisonView.h"

namespace veltrin {

VideoComparisonView* makeVideoComparison(const std::filesystem::path& original,
                                         const std::filesystem::path& copy, QWidget* parent) {
    return new VideoComparisonView(original, copy, parent);
}

}  // namespace veltrin
