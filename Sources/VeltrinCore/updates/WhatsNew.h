#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/updates/ReleaseNote.h"

namespace veltrin {

// One version as the release-notes sheet lists it: the notes of its selected builds merged,
// newest build first.
struct WhatsNewVersion {
    std::string version;
    std::vector<ReleaseNote::Highlight> highlights;
    std::vector<std::string> smaller;
    bool operator==(const WhatsNewVersion&) const = default;
};

enum class WhatsNewPresentation { nothing, sheet, pill };

// The once-per-launch decision whether to show the notes of the builds the user has not seen.
struct WhatsNew {
    static constexpr const char* lastRunBuildKey = "VeltrinLastRunBuild";
    static constexpr const char* smallerHeading = "And a few smaller things";
    static constexpr const char* emptyNote = "Doz hasn't written this one up yet.";

    WhatsNewPresentation presentation = WhatsNewPresentation::nothing;
    std::vector<WhatsNewVersion> versions;

    // `previousBuild`: the build the last run recorded; `ranBefore`: the application ran
    // before builds were recorded; `launchedWithFiles`: files came before the window settled.
    WhatsNew(std::optional<long long> previousBuild, bool ranBefore, long long currentBuild,
             const std::vector<ReleaseNote>& notes, bool launchedWithFiles);

    // The notes of builds `first` to `last` (both included), grouped by version, newest first.
    static std::vector<WhatsNewVersion> versionsIn(const std::vector<ReleaseNote>& notes,
                                                   long long first, long long last);
    // What the Help menu shows: what this launch offered, else the running version's notes up
    // to the running build.
    static std::vector<WhatsNewVersion> menu(const WhatsNew& launch, long long currentBuild,
                                             const std::string& currentVersion,
                                             const std::vector<ReleaseNote>& notes);
    // The build stored under `lastRunBuildKey`, from whatever the settings hold (null: none).
    static std::optional<long long> recordedBuild(const nlohmann::json& value);

    static std::string title(const std::string& version) {
        return "What's New in Veltrin " + version;
    }
    static std::string pillTitle(const std::string& version) { return "What's new in " + version; }
    bool operator==(const WhatsNew&) const = default;
};

}  // namespace veltrin
