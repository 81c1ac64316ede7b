/*
 * Turns a failed encode or a rejected copy into one log line and one thrown refusal. Both entry
 * points end in failWith, which flushes the log line before anything else, then chooses the
 * sentence by whether the disk is to blame and sets the run's shared flag before it throws.
 */
#include "VeltrinWorker/video/EncodeFailure.h"

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/DiskSpace.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/PosixFileSystem.h"

namespace veltrin::EncodeFailure {

namespace {

std::string describe(std::exception_ptr error) {
    if (!error)
        return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

// The scratch volume is looked at even without an error, so a step that only found its output
// empty, as VideoRun::encode may, is still reported as a full disk.
bool diskIsTheCause(const EncodeContext& context, std::exception_ptr error) {
    return (error && DiskSpace::isOutOfSpace(error)) ||
           DiskSpace::isNearlyFull(context.scratch, realFileSystem()) ||
           context.testMuxFail == "disk";
}

// Logs the failure at `line` for `reason` and throws its sentence.
[[noreturn]] void failWith(const EncodeContext& context, std::exception_ptr error,
                           const std::string& reason, int line) {
    context.log << "copy failed at VideoMux/X264Run line " << line << ": " << reason << '\n'
                << std::flush;
    if (diskIsTheCause(context, error)) {
        context.runState.diskFilled = true;
        throw VeltrinError(FailureKind::refusal, Refusals::diskFull);
    }
    throw VeltrinError(FailureKind::refusal, Refusals::videoEncodeFailed);
}

}  // namespace

void fail(const EncodeContext& context, std::exception_ptr error, int line) {
    failWith(context, error, describe(error), line);
}

void failBecause(const EncodeContext& context, const std::string& reason, int line) {
    failWith(context, nullptr, reason, line);
}

}  // namespace veltrin::EncodeFailure
