#pragma once

#include "VeltrinCore/base/ByteSource.h"

namespace veltrin::PNGContainer {

// True only for bytes that start with the PNG signature and whose chunks do not reach a
// complete end chunk inside them. Anything that is not a PNG, or cannot be read at its start
// (a file that does not open reads as no bytes), is not incomplete: this reports truncation,
// never other damage. Bytes after the end chunk are allowed and CRCs are not checked. Reads
// only the signature and the chunk headers.
bool isIncomplete(const ByteSource& bytes);

}  // namespace veltrin::PNGContainer
