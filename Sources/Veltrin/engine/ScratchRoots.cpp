/*
 * Makes private scratch folders and deletes those whose owners are gone. create() makes a folder
 * under a fresh name, checks it and has claim() record the current process in it. sweep() later
 * reads that record back through recordedOwner() and leaves the verdict on each entry to
 * ScratchSweep::removes. A SystemError on a record just leaves the root without an owner, while a
 * failed check in create() throws.
 */
#include "Veltrin/engine/ScratchRoots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QtConcurrent/QtConcurrentRun>

#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/engine/ScratchOwnership.h"
#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/AtomicFile.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/system/RandomUUID.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin::ScratchRoots {

namespace fs = std::filesystem;

namespace {

bool isPrivateFolder(const fs::path& root) {
    // lstat judges the name itself, so a symbolic link fails even when it points to a private
    // folder. The mask takes in the set-id and sticky bits, so 02700 is refused as well as 0755.
    struct stat facts {};
    return lstat(root.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) &&
           facts.st_uid == geteuid() && (facts.st_mode & 07777) == 0700;
}

std::optional<ScratchSweep::Entry> entryOf(const fs::path& path, std::time_t now) {
    ScratchSweep::Entry entry;
    entry.name = path.filename().string();
    if (!ScratchSweep::isRootName(entry.name))
        return std::nullopt;
    struct stat facts {};
    if (lstat(path.c_str(), &facts) != 0)
        return std::nullopt;
    entry.isDirectory = S_ISDIR(facts.st_mode);
    entry.ownedByUser = facts.st_uid == geteuid();
    // Signed, so a folder dated after `now` gets a negative age: 1,000 against 1,060 gives -60.
    entry.ageSeconds = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(facts.st_mtime);
    // No record is read through a link or from another user's folder.
    if (entry.isDirectory && entry.ownedByUser)
        entry.owner = recordedOwner(path);
    return entry;
}

}  // namespace

fs::path newRoot(const fs::path& folder) {
    return folder / (std::string(ScratchSweep::rootPrefix) + randomUUID().string());
}

fs::path create(const fs::path& folder) {
    const auto root = newRoot(folder);
    // mkdir fails on a name that exists, even as a link, so a folder made by someone else is never
    // adopted.
    if (mkdir(root.c_str(), 0700) != 0)
        throw VeltrinError(FailureKind::refusal, ScratchSweep::rootUnavailable);
    if (!isPrivateFolder(root)) {
        // Ours only when a directory owned by this user; anything else is left as it is.
        struct stat facts {};
        // rmdir takes only an empty folder, so nothing put there meanwhile is lost.
        if (lstat(root.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) && facts.st_uid == geteuid())
            rmdir(root.c_str());
        throw VeltrinError(FailureKind::refusal, ScratchSweep::rootUnavailable);
    }
    claim(root);
    return root;
}

void claim(const fs::path& root) {
    auto owner = ScratchOwnership::current();
    if (!owner)
        return;
    try {
        writeAtomically(root / ScratchSweep::ownerFile, ScratchSweep::encoded(*owner), 0600);
    } catch (const SystemError&) {
        // A root without a record is still swept later, only more cautiously.
    }
}

std::optional<ScratchSweep::Owner> recordedOwner(const fs::path& root) {
    try {
        auto bytes =
            boundedContentsOf(root / ScratchSweep::ownerFile, ScratchSweep::ownerRecordLimit);
        return bytes ? ScratchSweep::decodedOwner(*bytes) : std::nullopt;
    } catch (const SystemError&) {
        return std::nullopt;
    }
}

std::vector<fs::path> sweep(const fs::path& folder, const std::optional<fs::path>& keeping,
                            std::time_t now, bool anotherVeltrinRunning,
                            const std::function<bool(const ScratchSweep::Owner&)>& isAlive) {
    const auto alive = isAlive ? isAlive : ScratchOwnership::isAlive;
    // Only the file name is passed on, so `keeping` may spell its folder differently from
    // `folder`.
    const auto keptName = keeping ? keeping->filename().string() : std::string();
    std::vector<fs::path> removed;
    std::error_code error;
    // Listing errors land in `error` and end the loop; the roots removed by then are still
    // returned.
    for (fs::directory_iterator item(folder, error), end; !error && item != end;
         item.increment(error)) {
        auto entry = entryOf(item->path(), now);
        if (!entry || !ScratchSweep::removes(*entry, keptName, anotherVeltrinRunning, alive))
            continue;
        std::error_code failed;
        // A root counts as removed only when its whole tree went; a partly deleted one is not
        // reported.
        fs::remove_all(item->path(), failed);
        if (!failed)
            removed.push_back(item->path());
    }
    return removed;
}

QFuture<std::vector<fs::path>> sweepInBackground(const fs::path& folder, const fs::path& root) {
    // The paths are copied because the task can outlive the caller's. The time and the process
    // list are read inside it, when the sweep starts rather than when it is queued.
    return QtConcurrent::run(BackgroundWork::disk().pool(), [folder, root] {
        return sweep(folder, root, calendarSeconds(), ScratchOwnership::anotherVeltrinRunning());
    });
}

}  // namespace veltrin::ScratchRoots
