#pragma once

#include <optional>

#include "VeltrinCore/domain/SourceIdentity.h"

namespace veltrin {

// Whether a job's original can still be compared with a copy made from it, judged as saving
// judges it: the original must be the very file the copy was made from, with the same content.
// Pure.
class PreviewOriginal {
  public:
    // Why the original cannot be compared, as a sentence, or nothing when it can. `read` is the
    // original as the job read it (nothing when it never was); `now` as it is now (nothing when
    // nothing can be read at its place). An original that is gone says to put it back; one
    // that is there but is another file, or the same file changed, says to add it again, as
    // saving it would.
    static std::optional<const char*> problem(const std::optional<SourceIdentity>& read,
                                              const std::optional<SourceIdentity>& now);
};

}  // namespace veltrin
