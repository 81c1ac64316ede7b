/*
 * Tells one process instance from another by pid, start time and boot identifier, so a pid the
 * system has reused is not taken for its earlier holder. process() builds that identity, current()
 * applies it to this process, and isAlive() rebuilds it for a recorded pid and compares the two.
 * anotherVeltrinRunning() goes by program file names instead.
 */
#include "Veltrin/engine/ScratchOwnership.h"

#include <unistd.h>

#include "VeltrinPlatform/system/ProcessTable.h"

namespace veltrin::ScratchOwnership {

namespace {

constexpr const char* applicationName = "Veltrin";

}  // namespace

std::optional<ScratchSweep::Owner> process(pid_t pid) {
    auto ticks = ProcessTable::startTicks(pid);
    auto boot = ProcessTable::bootID();
    if (!ticks || !boot)
        return std::nullopt;
    const auto perSecond = static_cast<std::uint64_t>(ProcessTable::ticksPerSecond());
    const auto seconds = *ticks / perSecond;
    if (seconds > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    // The remainder is below perSecond, so the result stays below 1,000,000: at 100 ticks per
    // second, 12,345 ticks give 123 seconds and 450,000 microseconds.
    const auto microseconds = (*ticks % perSecond) * 1'000'000 / perSecond;
    return ScratchSweep::Owner{static_cast<std::int32_t>(pid), static_cast<std::int64_t>(seconds),
                               static_cast<std::int32_t>(microseconds), *boot};
}

std::optional<ScratchSweep::Owner> current() {
    return process(getpid());
}

bool isAlive(const ScratchSweep::Owner& owner) {
    auto boot = ProcessTable::bootID();
    if (boot && *boot != owner.boot)
        return false;
    if (auto now = process(owner.pid))
        return *now == owner;
    return ProcessTable::exists(owner.pid);
}

bool anotherVeltrinRunning() {
    const pid_t self = getpid();
    for (auto pid : ProcessTable::processIDs()) {
        if (pid == self)
            continue;
        auto program = ProcessTable::executable(pid);
        if (program && program->filename() == applicationName)
            return true;
    }
    return false;
}

}  // namespace veltrin::ScratchOwnership
