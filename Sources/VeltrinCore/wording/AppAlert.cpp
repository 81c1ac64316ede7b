#include "VeltrinCore/wording/AppAlert.h"

#include <algorithm>

#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

AppAlert AppAlert::notAdded(std::string message, bool addedAny) {
    return {addedAny ? "Some files weren't added" : "Nothing was added", std::move(message)};
}

std::optional<AppAlert> AppAlert::notAdded(const std::vector<std::string>& notTaken,
                                           const std::optional<std::string>& refusal,
                                           bool addedAny) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < notTaken.size() && i < namedFilesShown; ++i)
        lines.push_back(notTaken[i]);
    if (notTaken.size() > namedFilesShown) {
        const auto more = notTaken.size() - namedFilesShown;
        lines.push_back("… and " + std::to_string(more) +
                        (more == 1 ? " more file" : " more files") + " like these.");
    }
    if (refusal)
        lines.push_back(*refusal);
    if (lines.empty())
        return std::nullopt;
    std::string message;
    for (const auto& line : lines)
        message += (message.empty() ? "" : "\n") + line;
    return notAdded(message, addedAny);
}

AppAlert AppAlert::notSaved(std::string message) {
    return {"The copy wasn't saved", std::move(message)};
}

std::optional<AppAlert> AppAlert::notSaved(const std::vector<std::string>& all) {
    if (all.empty())
        return std::nullopt;
    if (all.size() == 1)
        return AppAlert{"A copy wasn't saved", all.front()};
    // Each reason once, in the order the copies met them: copies left unsaved for different
    // reasons hear every one.
    std::string reasons;
    for (auto each = all.begin(); each != all.end(); ++each)
        if (std::find(all.begin(), each, *each) == each)
            reasons += (reasons.empty() ? "" : " ") + *each;
    return AppAlert{"Some copies weren't saved",
                    std::to_string(all.size()) + " copies weren't saved. " + reasons};
}

AppAlert AppAlert::notShown(const std::string& path) {
    return {"The file wasn't shown",
            std::string(PlatformWording::fileManagerNotOpened) + " The file is at:\n" + path};
}

}  // namespace veltrin
