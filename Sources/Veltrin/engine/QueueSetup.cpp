/*
 * Gathers what a queue engine starts with from the program's own folder, the process environment
 * and the machine. Fields not assigned here keep the defaults of the struct.
 */
#include "Veltrin/engine/QueueSetup.h"

#include <unistd.h>

#include <QDir>

#include "Veltrin/engine/EngineSettings.h"
#include "VeltrinPlatform/processes/ProcessEnvironment.h"
#include "VeltrinPlatform/processes/ProgramFolder.h"
#include "VeltrinPlatform/system/ProcessTable.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

const ParallelRules& rulesOfThisProcess() {
    // Built on the first call and kept until the process ends, so every setup shares one reading.
    static const ParallelRules rules =
        EngineSettings::parallelRules(EngineSettings::resourcesFolder(), processEnvironment());
    return rules;
}

}  // namespace

QueueSetup QueueSetup::standard() {
    QueueSetup setup;
    setup.temporaryFolder = QDir::tempPath().toStdString();
    setup.worker = workerPath();
    setup.sizingHelper = programFolder() / "Helpers" / "VeltrinSizing";
    setup.rules = rulesOfThisProcess();
    // Worked out from the rules, which must therefore be assigned first.
    setup.laneCount = EngineSettings::laneCount(setup.rules);
    setup.processors = ProcessTable::usableProcessors();
    setup.budget = ScratchBudget::from(processEnvironment());
    return setup;
}

fs::path QueueSetup::workerPath() {
    const auto helper = programFolder() / "Helpers" / "VeltrinWorker";
    std::error_code error;
    // A directory can pass the X_OK test too, hence the check for a regular file; with `error`
    // given, a failed lookup counts as false instead of throwing.
    if (fs::is_regular_file(helper, error) && access(helper.c_str(), X_OK) == 0)
        return helper;
    return programFolder() / "VeltrinWorker";
}

}  // namespace veltrin
