/*
 * Turns the verdict on an original file into the preview's sentences and into the decision whether
 * a save is offered.
 */
#include "VeltrinCore/preview/PreviewOriginal.h"

#include "VeltrinCore/wording/PlatformWording.h"
#include "VeltrinCore/wording/PreviewWording.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

std::optional<const char*> PreviewOriginal::problem(SourceCheck::Verdict verdict) {
    switch (verdict) {
        case SourceCheck::Verdict::missing:
            return PreviewWording::videoOriginalMissing;
        case SourceCheck::Verdict::unreadable:
            return PlatformWording::videoOriginalUnreadable;
        case SourceCheck::Verdict::changed:
            return Refusals::originalChanged;
        case SourceCheck::Verdict::silent:
            return Refusals::originalSilentRow;
        // These two verdicts give no sentence, and they are the same two that `offersSave`
        // accepts, so both places have to change together.
        case SourceCheck::Verdict::same:
        case SourceCheck::Verdict::unsettled:
            break;
    }
    return std::nullopt;
}

bool PreviewOriginal::offersSave(SourceCheck::Verdict verdict) {
    return verdict == SourceCheck::Verdict::same || verdict == SourceCheck::Verdict::unsettled;
}

std::optional<const char*> PreviewOriginal::withheld(SourceCheck::Verdict verdict) {
    // Answered before `standing` is asked, so a changed original gets the same sentence here as in
    // `problem`.
    if (verdict == SourceCheck::Verdict::changed)
        return Refusals::originalChanged;
    if (const auto standing = SourceCheck::standing(verdict))
        return SourceCheck::waiting(*standing);
    return std::nullopt;
}

}  // namespace veltrin
