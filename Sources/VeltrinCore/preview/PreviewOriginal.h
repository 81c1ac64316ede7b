#pragma once

#include <optional>

#include "VeltrinCore/domain/SourceCheck.h"

namespace veltrin {

// Whether a job's original can take part in a comparison with a copy made from it, and whether
// the preview may offer to save that copy, judged as saving judges the original (SourceCheck).
// Pure.
class PreviewOriginal {
  public:
    // Why a video's original cannot be played against its copy, as a sentence, or nothing when
    // it can: one gone says to put it back, one that cannot be read to let Veltrin read it, one
    // on a disk or share that stopped answering to reconnect it, one whose content changed to
    // add it again, as saving it would. One whose identity moved but
    // not its size is played: Save reads it to settle it.
    static std::optional<const char*> problem(SourceCheck::Verdict verdict);
    // Whether Save would save the copy of an original so judged, or try to: a preview offers no
    // save that would be refused.
    static bool offersSave(SourceCheck::Verdict verdict);
    // What a preview says instead of offering a save; nothing when it offers one.
    static std::optional<const char*> withheld(SourceCheck::Verdict verdict);
};

}  // namespace veltrin
