#pragma once

#include <optional>
#include <string>

namespace veltrin {

// A waiting update worded as a reminder.
struct UpdateReminder {
    std::optional<std::string> version;  // of the waiting update
    bool busy = false;                   // the queue does not allow an update now

    static UpdateReminder none() { return {}; }
    bool isVisible() const { return version.has_value(); }
    bool isActionable() const { return version && !busy; }
    std::string title() const { return version ? "Veltrin " + *version + " is available" : ""; }
    std::string detail() const;
    std::string actionTitle() const { return "Update"; }
    bool operator==(const UpdateReminder&) const = default;
};

}  // namespace veltrin
