#include "VeltrinCore/wording/AppAlert.h"

#include <algorithm>

#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

AppAlert AppAlert::notAdded(std::string message, bool addedAny) {
    return {addedAny ? "Some files weren't added" : "Nothing was added", std::move(message)};
}

namespace {

// The first namedFilesShown of `named`, then how many more there are, as "… and 2 more files
// like these." (`one` and `several` naming what they are).
std::vector<std::string> namedLines(const std::vector<std::string>& named, const char* one,
                                    const char* several) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < named.size() && i < AppAlert::namedFilesShown; ++i)
        lines.push_back(named[i]);
    if (named.size() > AppAlert::namedFilesShown) {
        const auto more = named.size() - AppAlert::namedFilesShown;
        lines.push_back("… and " + std::to_string(more) + " more " + (more == 1 ? one : several) +
                        " like these.");
    }
    return lines;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string message;
    for (const auto& line : lines)
        message += (message.empty() ? "" : "\n") + line;
    return message;
}

}  // namespace

std::optional<AppAlert> AppAlert::notAdded(const std::vector<std::string>& notTaken,
                                           const std::optional<std::string>& refusal,
                                           bool addedAny) {
    auto lines = namedLines(notTaken, "file", "files");
    if (refusal)
        lines.push_back(*refusal);
    if (lines.empty())
        return std::nullopt;
    return notAdded(joinedLines(lines), addedAny);
}

AppAlert AppAlert::notSaved(std::string message) {
    return {"The copy wasn't saved", std::move(message)};
}

std::optional<AppAlert> AppAlert::notSaved(const std::vector<Unsaved>& all) {
    if (all.empty())
        return std::nullopt;
    // Each reason once, in the order the copies met them: copies left unsaved for different
    // reasons hear every one.
    std::vector<std::string> reasons;
    for (const auto& each : all)
        if (std::find(reasons.begin(), reasons.end(), each.why) == reasons.end())
            reasons.push_back(each.why);
    std::string said;
    for (const auto& reason : reasons)
        said += (said.empty() ? "" : " ") + reason;
    // The copies are named, each with its reason when they differ, so the user knows which to
    // see to.
    std::vector<std::string> names;
    for (const auto& each : all)
        names.push_back(reasons.size() == 1 ? each.name : each.name + ": " + each.why);
    auto lines = namedLines(names, "copy", "copies");
    if (all.size() == 1) {
        lines.insert(lines.begin(), said);
        return AppAlert{"A copy wasn't saved", joinedLines(lines)};
    }
    lines.insert(lines.begin(), std::to_string(all.size()) + " copies weren't saved. " + said);
    return AppAlert{"Some copies weren't saved", joinedLines(lines)};
}

AppAlert AppAlert::notShown(const std::string& path) {
    return {"The file wasn't shown",
            std::string(PlatformWording::fileManagerNotOpened) + " The file is at:\n" + path};
}

}  // namespace veltrin
