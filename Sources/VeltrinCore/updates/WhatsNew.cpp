/*
 * Picks the release notes to show by a range of build numbers. The constructor derives the range
 * at launch from the previous build, and `menu` reuses that launch's versions or falls back to the
 * notes of the running version. Both go through `versionsIn`, which selects, sorts and then merges
 * notes by version, while `recordedBuild` reads a build number from a JSON value.
 */
#include "VeltrinCore/updates/WhatsNew.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace veltrin {

namespace {

// `note` points into the vector given to `selected`, which must outlive the result and stay
// unchanged.
struct Numbered {
    long long build;
    const ReleaseNote* note;
};

std::vector<Numbered> selected(const std::vector<ReleaseNote>& notes, long long first,
                               long long last) {
    std::vector<Numbered> chosen;
    for (const auto& note : notes) {
        const auto build = ReleaseNote::buildNumber(note.build);
        // Both ends of the range are included; a note whose build is not a number is skipped.
        if (build && *build >= first && *build <= last)
            chosen.push_back({*build, &note});
    }
    // Newest build first; the stable sort keeps notes of equal build in the order they were given.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Numbered& a, const Numbered& b) { return a.build > b.build; });
    return chosen;
}

// The reference holds only until another group is added, since growth may move the elements;
// `versionsIn` finishes with it before the next call. Groups end up ordered by their newest
// selected build, even if an older build shares that version.
WhatsNewVersion& groupFor(std::vector<WhatsNewVersion>& versions, const std::string& version) {
    const auto found = std::find_if(versions.begin(), versions.end(),
                                    [&](const WhatsNewVersion& v) { return v.version == version; });
    if (found != versions.end())
        return *found;
    return versions.emplace_back(WhatsNewVersion{version, {}, {}});
}

std::string trimmedOfBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<WhatsNewVersion> WhatsNew::versionsIn(const std::vector<ReleaseNote>& notes,
                                                  long long first, long long last) {
    std::vector<WhatsNewVersion> versions;
    for (const auto& [build, note] : selected(notes, first, last)) {
        auto& group = groupFor(versions, note->version);
        group.highlights.insert(group.highlights.end(), note->highlights.begin(),
                                note->highlights.end());
        group.smaller.insert(group.smaller.end(), note->smaller.begin(), note->smaller.end());
    }
    return versions;
}

WhatsNew::WhatsNew(std::optional<long long> previousBuild, bool ranBefore, long long currentBuild,
                   const std::vector<ReleaseNote>& notes, bool launchedWithFiles) {
    // A run before without a recorded build shows the current build's notes alone; a first run
    // shows none. From build 40 to 42 the range is 41 to 42, and an equal or lower current build
    // shows nothing.
    if (!previousBuild && ranBefore)
        versions = versionsIn(notes, currentBuild, currentBuild);
    else if (previousBuild && *previousBuild < currentBuild)
        versions = versionsIn(notes, *previousBuild + 1, currentBuild);
    if (!versions.empty())
        presentation = launchedWithFiles ? WhatsNewPresentation::pill : WhatsNewPresentation::sheet;
}

std::vector<WhatsNewVersion> WhatsNew::menu(const WhatsNew& launch, long long currentBuild,
                                            const std::string& currentVersion,
                                            const std::vector<ReleaseNote>& notes) {
    if (!launch.versions.empty())
        return launch.versions;
    std::vector<ReleaseNote> running;
    std::copy_if(notes.begin(), notes.end(), std::back_inserter(running),
                 [&](const ReleaseNote& note) { return note.version == currentVersion; });
    // The upper end is raised to at least 1, so a current build of 0 still admits notes of build
    // 1.
    return versionsIn(running, 1, std::max(currentBuild, 1LL));
}

std::optional<long long> WhatsNew::recordedBuild(const nlohmann::json& value) {
    std::optional<long long> build;
    // Fractional numbers, null and other types leave `build` unset. An unsigned number too large
    // for the type turns negative and is dropped by the test below.
    if (value.is_number_integer())
        build = value.get<long long>();
    else if (value.is_string())
        build = ReleaseNote::buildNumber(trimmedOfBlanks(value.get<std::string>()));
    if (build && *build < 1)
        return std::nullopt;
    return build;
}

}  // namespace veltrin
