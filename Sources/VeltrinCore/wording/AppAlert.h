#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace veltrin {

// The title and message of an alert about files not added, copies not saved or a file that
// could not be shown. A message may run over several lines; each line after the first (a path, a
// file and why it was not taken) is shown whole where the screen has room for it.
struct AppAlert {
    std::string title;
    std::string message;

    // How many files not taken or copies not saved an alert lists by name; the rest are counted.
    static constexpr std::size_t namedFilesShown = 8;

    // A copy that was not saved: its original's name as a line shows it (ConsoleReport::name),
    // and why.
    struct Unsaved {
        std::string name;
        std::string why;
    };

    // "Some files weren't added" when others were, "Nothing was added" otherwise.
    static AppAlert notAdded(std::string message, bool addedAny);
    // The same for files given by name that could not be taken, one line each as
    // "name: why" (ConsoleReport::refused), followed by the list-full sentence `refusal` when
    // there is one; nothing when there is neither.
    static std::optional<AppAlert> notAdded(const std::vector<std::string>& notTaken,
                                            const std::optional<std::string>& refusal,
                                            bool addedAny);
    static AppAlert notSaved(std::string message);
    // One alert for every copy that failed to save; nothing when none failed. Its first line is
    // the one failure's message, or the count of several and each different message once, in
    // order; then a line names each copy's original, with its message when the copies failed
    // for different reasons ("name: why"), up to namedFilesShown of them.
    static std::optional<AppAlert> notSaved(const std::vector<Unsaved>& all);
    // Nothing could show the file at `path` in the file manager: a sentence saying so, then the
    // path on a line of its own.
    static AppAlert notShown(const std::string& path);

    bool operator==(const AppAlert&) const = default;
};

}  // namespace veltrin
