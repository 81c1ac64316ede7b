#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "Veltrin/engine/SaveEffects.h"
#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/base/ProcessRunner.h"
#include "VeltrinCore/domain/SourceCheck.h"
#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/queue/ParallelRules.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {

// What a queue engine is made with and keeps for its whole life.
struct QueueSetup {
    std::filesystem::path temporaryFolder;  // where the scratch root goes
    std::filesystem::path worker;           // the worker program
    std::filesystem::path sizingHelper;     // VeltrinSizing; none: added files are not measured
    ParallelRules rules = ParallelRules::serial();
    int laneCount = 1;
    // The processors the application may run on, which its lanes share (QueueLanes::coresFor
    // tells each worker how many it may keep busy); nothing: every worker keeps busy every
    // processor it may run on.
    std::optional<int> processors;
    ScratchBudget budget = ScratchBudget::standard();
    bool sweepsOldRoots = true;  // sweep the roots of dead instances once at creation
    SaveSession::Effects saving = SaveEffects::standard();  // what saving does to the disk
    // The engine's time: how long runs take, the shutdown bound and each worker's deadline. It
    // must outlive the engine.
    const Clock* clock = &systemClock();
    // Where the engine's children start: the workers and the sizing helper. It must outlive the
    // engine.
    ProcessRunner* runner = &PosixProcessRunner::shared();
    // How long a look at an original may go unanswered before its row says that the disk or
    // share holding it is not answering, and Save gives up on it.
    Clock::Duration silenceBound = SourceCheck::silenceBound;
    // How long an original found with other content or another size must hold still (the same
    // size, times and inode at every look) before its copies go: a file caught while it is
    // written, by a sync client or a restore, is whole again within that pause.
    Clock::Duration stillPeriod = std::chrono::seconds(6);

    // The application's own: the temporary folder ($TMPDIR, else /tmp), the worker and the
    // sizing helper of the application folder, the parallel rules read once per process, the lane
    // count for this machine's memory, the processors the application may run on, and the
    // scratch budget lowered by VELTRIN_SCRATCH_LIMIT_BYTES.
    static QueueSetup standard();
    // <root>/Helpers/VeltrinWorker when that is an executable file, else "VeltrinWorker" beside
    // the running program. A missing worker fails at launch.
    static std::filesystem::path workerPath();
};

}  // namespace veltrin
