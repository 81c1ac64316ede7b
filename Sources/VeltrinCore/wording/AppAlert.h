#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrin {

// The title and message of an alert about files not added, copies not saved or a file that
// could not be shown. A message opens with its sentences; a line after them, such as a path,
// is shown whole on a line of its own.
struct AppAlert {
    std::string title;
    std::string message;

    // "Some files weren't added" when others were, "Nothing was added" otherwise.
    static AppAlert notAdded(std::string message, bool addedAny);
    static AppAlert notSaved(std::string message);
    // One alert for every copy that failed to save (one message per copy); nothing when none
    // failed. Several failures show their count and the first message only.
    static std::optional<AppAlert> notSaved(const std::vector<std::string>& all);
    // Nothing could show the file at `path` in the file manager: a sentence saying so, then the
    // path on a line of its own.
    static AppAlert notShown(const std::string& path);

    bool operator==(const AppAlert&) const = default;
};

}  // namespace veltrin
