/*
 * Makes, finds and removes the copies that are dragged out of a row, one folder per job. make
 * builds the folders from the outside in, then names and writes the copy; discard drops the whole
 * job folder, and isDragCopy decides by resolved paths. All of them rest on the layout that folder
 * begins.
 */
#include "Veltrin/engine/DragCopy.h"

#include <sys/stat.h>

#include <cerrno>

#include "VeltrinCore/base/PathNames.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/Publication.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinPlatform/files/PosixFileSystem.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin::DragCopy {

namespace fs = std::filesystem;

namespace {

// mkdir makes one level only, so the parent must exist first. A folder already there is accepted,
// which lets a second drag of a job reuse the outer two.
void makeFolder(const fs::path& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw SystemError(errno, "Could not create the folder", path);
}

// The path with its links resolved as far as it exists, standardised, ending in "/".
std::string resolvedFolder(const fs::path& path) {
    std::error_code ignored;
    auto resolved = fs::weakly_canonical(path, ignored).lexically_normal().string();
    if (!resolved.ends_with('/'))
        resolved += '/';
    return resolved;
}

}  // namespace

fs::path folder(const fs::path& root) {
    return root / ScratchLayout::dragFolderName;
}

fs::path make(const Candidate& candidate, std::string_view sourceName, const fs::path& root,
              const UUID& job) {
    const auto jobFolder = folder(root) / job.string();
    // A fresh folder for each call lets two drags of one candidate carry the same file name.
    const auto copyFolder = jobFolder / randomUUID().string();
    makeFolder(folder(root));
    makeFolder(jobFolder);
    makeFolder(copyFolder);
    const auto artifact = candidate.result.artifact.value_or("");
    const auto name = Publication::copyName(sourceName, PathNames::extension(artifact), 0,
                                            Publication::Naming::besideOriginal);
    const auto copy = copyFolder / name;
    if (int failure = realFileSystem().copyExclusive(candidate.scratch / artifact, copy, 0600)) {
        std::error_code ignored;
        // remove takes only an empty folder, and its own error is dropped so that the copy's
        // failure is the one thrown.
        fs::remove(copyFolder, ignored);
        throw SystemError(failure, "Could not copy", candidate.scratch / artifact);
    }
    return copy;
}

void discard(const fs::path& root, const UUID& job) {
    std::error_code ignored;
    fs::remove_all(folder(root) / job.string(), ignored);
}

bool isDragCopy(const fs::path& file, const fs::path& root) {
    std::error_code ignored;
    // A file that cannot be resolved gives an empty string, which cannot begin with a folder
    // ending in "/": the answer is false.
    const auto resolved = fs::weakly_canonical(file, ignored).lexically_normal().string();
    return resolved.starts_with(resolvedFolder(folder(root)));
}

}  // namespace veltrin::DragCopy
