/*
 * Compares one look at an original with what its job recorded, then turns the verdict into a
 * standing or a message. The evidence is weighed in order: the kind of thing found, its identity,
 * its digest and last its size. A verdict that has a standing survives the trip through standing
 * and back through of; changed and unsettled have none. No state is kept between calls.
 */
#include "VeltrinCore/domain/SourceCheck.h"

#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

SourceCheck::Verdict SourceCheck::judge(const std::optional<SourceIdentity>& read,
                                        const std::optional<std::string>& digest,
                                        const SourceLook& now) {
    switch (now.kind) {
        case SourceLook::Kind::absent:
        case SourceLook::Kind::notAFile:
            return Verdict::missing;
        case SourceLook::Kind::unreadable:
            return Verdict::unreadable;
        case SourceLook::Kind::file:
            break;
    }
    // Equal identities settle it before any digest is looked at, so a job without a recorded
    // digest can still come out as same.
    if (read && now.identity == *read)
        return Verdict::same;
    // A digest in the look makes the answer final: unsettled can't be returned past this point,
    // and with no recorded digest to match, the verdict is changed.
    if (now.digest)
        return digest && *digest == *now.digest ? Verdict::same : Verdict::changed;
    // Another size proves other content without reading it: 500 bytes recorded and 501 found is
    // changed.
    if (!read || !digest || now.identity.bytes != read->bytes)
        return Verdict::changed;
    // The size matches and a recorded digest exists, so calling again with a look that carries a
    // digest will settle it.
    return Verdict::unsettled;
}

std::optional<SourceStanding> SourceCheck::standing(Verdict verdict) {
    switch (verdict) {
        case Verdict::same:
            return SourceStanding::asRead;
        case Verdict::missing:
            return SourceStanding::missing;
        case Verdict::unreadable:
            return SourceStanding::unreadable;
        case Verdict::silent:
            return SourceStanding::silent;
        case Verdict::changed:
        case Verdict::unsettled:
            break;
    }
    return std::nullopt;
}

SourceCheck::Verdict SourceCheck::of(SourceStanding standing) {
    switch (standing) {
        case SourceStanding::missing:
            return Verdict::missing;
        case SourceStanding::unreadable:
            return Verdict::unreadable;
        case SourceStanding::silent:
            return Verdict::silent;
        case SourceStanding::asRead:
            break;
    }
    return Verdict::same;
}

std::optional<const char*> SourceCheck::notSaved(Verdict verdict) {
    switch (verdict) {
        case Verdict::missing:
            return Refusals::originalMissing;
        case Verdict::unreadable:
            return Refusals::originalUnreadable;
        case Verdict::changed:
            return Refusals::originalChanged;
        case Verdict::silent:
            return Refusals::originalSilent;
        // Unsettled gives no message, the same as same, so a caller that needs certainty has to
        // check the verdict itself.
        case Verdict::same:
        case Verdict::unsettled:
            break;
    }
    return std::nullopt;
}

std::optional<const char*> SourceCheck::waiting(SourceStanding standing) {
    switch (standing) {
        case SourceStanding::missing:
            return Refusals::originalMissingRow;
        case SourceStanding::unreadable:
            return Refusals::originalUnreadableRow;
        case SourceStanding::silent:
            return Refusals::originalSilentRow;
        case SourceStanding::asRead:
            break;
    }
    return std::nullopt;
}

}  // namespace veltrin
