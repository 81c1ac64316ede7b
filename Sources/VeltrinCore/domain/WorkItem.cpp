/*
 * Derives a request's optional fields from the item's alternative, leaving them empty for a job's
 * own run.
 */
#include "VeltrinCore/domain/WorkItem.h"

namespace veltrin {

std::optional<ImageFormat> WorkItem::target() const {
    if (!alternative)
        return std::nullopt;
    // The qualifier is needed: a plain target would find this member, which takes no argument.
    return veltrin::target(*alternative);
}

std::optional<bool> WorkItem::preserveEditingData() const {
    if (alternative && preservesEditingData(*alternative))
        return true;
    return std::nullopt;
}

}  // namespace veltrin
