#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QFuture>

#include "VeltrinCore/queue/ScratchSweep.h"

// An instance's private scratch root "Veltrin-<UUID>" in the temporary folder: making and
// claiming it, and sweeping the roots that dead instances left behind.
namespace veltrin::ScratchRoots {

// folder/"Veltrin-<new UUID>"; makes nothing.
std::filesystem::path newRoot(const std::filesystem::path& folder);
// Makes a new root in `folder` with mode 0700 and claims it. The folder is made by this call
// alone (never one that existed) and must then be a real directory owned by this user with
// mode 0700: on a shared temporary folder another user may have made the name first.
// Anything else throws VeltrinError with ScratchSweep::rootUnavailable; nothing is left.
std::filesystem::path create(const std::filesystem::path& folder);
// Writes this process's owner record into the root, atomically, mode 0600. A failure leaves
// the root without a record (swept only after an hour and while no other instance runs).
void claim(const std::filesystem::path& root);
// The root's owner record when it is a regular file (not a link) of at most 1,024 bytes that
// decodes; nothing otherwise.
std::optional<ScratchSweep::Owner> recordedOwner(const std::filesystem::path& root);
// Deletes the roots in `folder` that ScratchSweep::removes allows, never `keeping`, and returns
// them. An unlistable folder or a failed removal only means that less is deleted. `now` is in
// seconds since 1970; `isAlive` defaults to ScratchOwnership::isAlive. Runs off the main
// thread: it may take a while on a large temporary folder.
std::vector<std::filesystem::path> sweep(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& keeping,
    std::time_t now, bool anotherVeltrinRunning,
    const std::function<bool(const ScratchSweep::Owner&)>& isAlive = {});

// The sweep an instance runs once at start on the disk's lane (BackgroundWork): the temporary
// `folder` at the current time, keeping `root`, with whether another instance runs asked right
// then.
QFuture<std::vector<std::filesystem::path>> sweepInBackground(const std::filesystem::path& folder,
                                                              const std::filesystem::path& root);

}  // namespace veltrin::ScratchRoots
