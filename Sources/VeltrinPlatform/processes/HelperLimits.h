#pragma once

#include <sys/types.h>

namespace veltrin {

// The processor time a helper program may use, in seconds (user and system, all its threads).
inline constexpr int helperProcessorSeconds = 20;

// Puts the calling helper program (the row pictures, the sizing of added files, the trial of a
// movie's opening) under the worker's memory ceiling as an address-space limit,
// helperProcessorSeconds of processor time (past which SIGXCPU ends it) and no file writes
// (each fails), so a hostile file can only end the helper. The application also kills a helper that
// outlives its deadline. An address-sanitizer build maps terabytes of shadow memory, so it runs
// without the address-space ceiling (and keeps the others).
void limitHelperProcess();

// Has the kernel kill the calling helper the moment `parent`, the process that started it and
// waits for its answer, ends, so a helper whose parent was killed is never left running. False
// when `parent` had ended before the helper could ask (it was then handed to another process,
// and no signal would ever come): the helper should end at once.
bool endWithParent(pid_t parent);

}  // namespace veltrin
