#pragma once

#include <functional>
#include <optional>

#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/domain/Alternative.h"
#include "VeltrinCore/domain/ImageFormat.h"

namespace veltrin {

// One run of the worker: a job's own copy (`alternative` is nothing) or one of its
// alternatives.
struct WorkItem {
    UUID jobID;
    std::optional<Alternative> alternative;

    static WorkItem job(UUID id) { return {id, std::nullopt}; }
    static WorkItem of(UUID id, Alternative alternative) { return {id, alternative}; }

    // The format the request asks for: nothing for a job's own run.
    std::optional<ImageFormat> target() const;
    // True for the copy that keeps editing data; nothing (not false) otherwise, so the
    // request carries no such key.
    std::optional<bool> preserveEditingData() const;

    auto operator<=>(const WorkItem&) const = default;
};

}  // namespace veltrin

template <>
struct std::hash<veltrin::WorkItem> {
    std::size_t operator()(const veltrin::WorkItem& item) const noexcept {
        auto alternative = item.alternative ? static_cast<std::size_t>(*item.alternative) + 1 : 0;
        return std::hash<veltrin::UUID>()(item.jobID) * 4 + alternative;
    }
};
