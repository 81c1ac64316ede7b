#include "VeltrinCore/preview/PreviewOriginal.h"

#include "VeltrinCore/wording/PreviewWording.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

std::optional<const char*> PreviewOriginal::problem(const std::optional<SourceIdentity>& read,
                                                    const std::optional<SourceIdentity>& now) {
    if (!now)
        return PreviewWording::videoOriginalMissing;
    if (!read || *read != *now)
        return Refusals::sourceChanged;
    return std::nullopt;
}

}  // namespace veltrin
