/*
 * Decides whether an encoder and the library beside it are the build's own, by comparing code
 * digests with the compiled-in pins.
 */
#include "VeltrinWorker/video/PinnedX264.h"

#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinCore/video/X264Pin.h"
#include "VeltrinWorker/PinnedX264.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin::PinnedX264 {

const Pins& shipped() {
    static const Pins pins{pinned_x264::program, pinned_x264::library, pinned_x264::libraryName};
    return pins;
}

std::filesystem::path libraryBeside(const std::filesystem::path& program, const Pins& pins) {
    return program.parent_path() / pins.libraryName;
}

bool isPinned(const std::filesystem::path& program, const Pins& pins) {
    auto matches = [](const std::filesystem::path& file, std::string_view pin) {
        return ModernQualitySearch::matchesPin(PinnedTools::digestOf(file, X264Pin::codeDigest),
                                               pin);
    };
    // The name is tested before the library is read, because an empty one would make libraryBeside
    // give the folder instead of a file.
    return PinnedTools::isExecutable(program) && matches(program, pins.program) &&
           !pins.libraryName.empty() && matches(libraryBeside(program, pins), pins.library);
}

}  // namespace veltrin::PinnedX264
