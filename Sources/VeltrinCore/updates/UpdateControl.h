#pragma once

#include <optional>
#include <string>

#include "VeltrinCore/updates/UpdateActivity.h"
#include "VeltrinCore/updates/UpdateProgress.h"

namespace veltrin {

// The footer's update pill, built from the update activity and the queue's business.
struct UpdateControl {
    struct Pill {
        std::string title;
        bool isEnabled = false;
        std::optional<std::string> reason;  // the help text when there is one
        std::optional<double> progress;     // none when absent or indeterminate
        bool operator==(const Pill&) const = default;
    };

    // `busy`: the queue has work in flight or holds a copy that is not saved.
    UpdateControl(const UpdateActivity& activity, bool busy,
                  const std::optional<UpdateProgress>& progress);

    std::optional<Pill> pill;  // none: the footer shows no update pill
    bool operator==(const UpdateControl&) const = default;
};

}  // namespace veltrin
