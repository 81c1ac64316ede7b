#pragma once

#include <functional>
#include <optional>

#include "VeltrinCore/domain/Alternative.h"

namespace veltrin {

// Which copy of a job a preview shows or a save uses: an alternative, or the job's own copy
// (`alternative` is nothing).
struct PreviewSlot {
    std::optional<Alternative> alternative;

    static PreviewSlot result() { return {std::nullopt}; }
    static PreviewSlot of(Alternative alternative) { return {alternative}; }

    bool operator==(const PreviewSlot&) const = default;
};

}  // namespace veltrin

template <>
struct std::hash<veltrin::PreviewSlot> {
    std::size_t operator()(const veltrin::PreviewSlot& slot) const noexcept {
        return slot.alternative ? static_cast<std::size_t>(*slot.alternative) + 1 : 0;
    }
};
