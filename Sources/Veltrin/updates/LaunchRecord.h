#pragma once

#include <QSettings>
#include <optional>
#include <string_view>

namespace veltrin {

// The updater's own settings entries: an earlier launch, and when it last checked (seconds
// since the epoch). The release-notes decision only reads them.
namespace UpdaterSettings {
inline constexpr const char* launchedBeforeKey = "Updater/launchedBefore";
inline constexpr const char* lastCheckKey = "Updater/lastCheck";
}  // namespace UpdaterSettings

// What the previous run left: the build it recorded and whether the application ran before
// builds were recorded.
struct LaunchHistory {
    std::optional<long long> previousBuild;
    bool ranBefore = false;
};

namespace LaunchRecord {

// The running build from the build's number text: an optional sign, then digits only.
std::optional<long long> currentBuild(std::string_view buildText);

// Whether an earlier launch left the updater's entries. This launch's updater writes them when
// it starts, so read this before it does.
bool ranBefore(const QSettings& settings);

// Reads the history and records `currentBuild` at once (when known) as the build the next
// launch sees as previous. Call once per process, on first use; main thread.
LaunchHistory readAndRecord(QSettings& settings, std::optional<long long> currentBuild);

}  // namespace LaunchRecord
}  // namespace veltrin
