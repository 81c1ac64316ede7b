#pragma once

#include <string_view>

namespace veltrin {

// Judges the log of the HEIF reference decoder.
namespace HEIFDecoderLog {

// True when the log, in any letter case, holds "warning" or "error" together with a phrase
// that names damage ("truncated", "corrupt", "unexpected end of file" …). An empty log is false.
bool reportsDamage(std::string_view log);

}  // namespace HEIFDecoderLog

}  // namespace veltrin
