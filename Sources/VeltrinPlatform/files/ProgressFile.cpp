/*
 * Passes a job's progress as a fraction in text form through one small file in its scratch folder.
 * Each write replaces the file whole, so a reader polling it meets no half-written number.
 */
#include "VeltrinPlatform/files/ProgressFile.h"

#include <exception>

#include "VeltrinCore/video/VideoProgress.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinPlatform/files/AtomicFile.h"
#include "VeltrinPlatform/files/FileContents.h"

namespace veltrin::ProgressFile {

// A missing, oversized or unreadable file gives no value, as does a symbolic link, so the caller
// cannot tell these cases apart.
std::optional<double> read(const std::filesystem::path& scratch) {
    try {
        const auto content =
            boundedContentsOf(scratch / VideoShare::progressFileName, largestFileBytes);
        if (!content)
            return std::nullopt;
        return VideoProgress::parse(*content);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write(const std::filesystem::path& scratch, double fraction) {
    try {
        writeAtomically(scratch / VideoShare::progressFileName, VideoProgress::text(fraction));
    } catch (const std::exception&) {
        // Progress is a courtesy to the application; the job goes on without it.
    }
}

}  // namespace veltrin::ProgressFile
