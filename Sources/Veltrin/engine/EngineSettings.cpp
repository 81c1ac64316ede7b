/*
 * Works out what the queue engine has to know about its surroundings: the rules for parallel work,
 * the lanes they give on this machine, where the resources lie and whether a folder is temporary.
 * The rules from parallelRules are what laneCount takes; the other two stand alone. Nothing is
 * kept here between calls.
 */
#include "Veltrin/engine/EngineSettings.h"

#include <unistd.h>

#include <QDir>

#include "VeltrinCore/queue/TemporaryFolders.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/processes/ProgramFolder.h"
#include "VeltrinPlatform/system/ProcessTable.h"

namespace veltrin::EngineSettings {

namespace fs = std::filesystem;

namespace {

std::string resolved(const fs::path& path) {
    std::error_code ignored;
    return fs::weakly_canonical(path, ignored).lexically_normal().string();
}

}  // namespace

ParallelRules parallelRules(const fs::path& resources,
                            const std::map<std::string, std::string>& environment) {
    const auto shipped = resources / ParallelRules::fileName;
    std::error_code error;
    if (fs::exists(shipped, error))
        return ParallelRules::decode(contentsOf(shipped));
    auto named = environment.find(ParallelRules::environmentKey);
    // A variable that is set but empty counts as not set.
    if (named == environment.end() || named->second.empty())
        return ParallelRules::serial();
    return ParallelRules::decode(contentsOf(named->second));
}

int laneCount(const ParallelRules& rules) {
    return rules.lanes(ProcessTable::physicalMemory());
}

fs::path resourcesFolder() {
    // The application itself lies at <root>/Veltrin.
    return programFolder() / "Resources";
}

bool isTemporaryFolder(const fs::path& folder) {
    // All three paths are resolved the same way, so a folder reached through a link still compares
    // equal.
    return TemporaryFolders::isTemporary(resolved(folder), resolved(QDir::homePath().toStdString()),
                                         resolved(QDir::tempPath().toStdString()), getuid());
}

}  // namespace veltrin::EngineSettings
