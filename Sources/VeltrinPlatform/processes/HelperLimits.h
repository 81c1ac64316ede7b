#pragma once

namespace veltrin {

// Puts the calling helper program (the row pictures, the sizing of added files, the trial of a
// movie's opening) under the worker's memory ceiling as an address-space limit, a few seconds
// of processor time and no file writes, so a hostile file can only end the helper. The
// application also kills a helper that outlives its deadline. An address-sanitizer build maps
// terabytes of shadow memory, so it runs without the address-space ceiling (and keeps the
// others).
void limitHelperProcess();

}  // namespace veltrin
