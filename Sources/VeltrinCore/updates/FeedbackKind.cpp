#include "VeltrinCore/updates/FeedbackKind.h"

namespace veltrin {

const char* rawValue(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::bug:
            return "bug";
        case FeedbackKind::idea:
            return "idea";
        case FeedbackKind::other:
            return "other";
    }
    return "other";
}

const char* title(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::bug:
            return "Something's wrong";
        case FeedbackKind::idea:
            return "An idea";
        case FeedbackKind::other:
            return "Something else";
    }
    return "Something else";
}

std::optional<FeedbackKind> feedbackKindFromRaw(std::string_view raw) {
    for (const auto kind : allFeedbackKinds) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

}  // namespace veltrin
