#pragma once

#include <exception>
#include <string>

#include "VeltrinWorker/video/EncodeContext.h"

// The one way a video step ends when the copy cannot be made.
namespace veltrin::EncodeFailure {

// Writes "copy failed at VideoMux/X264Run line <line>: <error or "no error">" to the log, then
// throws VeltrinError: the disk-full sentence (and marks the run's disk as filled) when `error`
// is out of space, the scratch volume is nearly full or the test hook says "disk"; the
// encode-failed sentence otherwise. `line` names the call site.
[[noreturn]] void fail(const EncodeContext& context, std::exception_ptr error, int line);

// The same for a step that found the copy wrong rather than failed: `reason`, what it found,
// stands for the error in the log line.
[[noreturn]] void failBecause(const EncodeContext& context, const std::string& reason, int line);

}  // namespace veltrin::EncodeFailure
