#pragma once

#include <sys/types.h>

#include <optional>

#include "VeltrinCore/queue/ScratchSweep.h"

// Which process instance owns a scratch root, and whether it still runs, from /proc. Safe from
// any thread.
namespace veltrin::ScratchOwnership {

// The instance running as `pid`: its start in clock ticks since boot, converted exactly to
// seconds and microseconds, and the boot's identifier; nothing for a pid not above 0 or when
// /proc does not tell.
std::optional<ScratchSweep::Owner> process(pid_t pid);
std::optional<ScratchSweep::Owner> current();
// False only when the owner is proven gone: recorded during another boot, its identifier now
// names a process that started at another moment, or no process has that identifier. When
// the current boot or the start cannot be read, a process that exists counts as alive.
bool isAlive(const ScratchSweep::Owner& owner);
// Whether a process other than this one runs a program file named "Veltrin" (the application,
// not its worker).
bool anotherVeltrinRunning();

}  // namespace veltrin::ScratchOwnership
