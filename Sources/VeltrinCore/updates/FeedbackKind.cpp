/*
 * Two tables over the same three kinds serve the lookups: `wireNames` is read both ways, from kind
 * to raw value and back, while `titles` is read only from kind to text. A new kind needs a row in
 * both.
 */
#include "VeltrinCore/updates/FeedbackKind.h"

#include "VeltrinCore/base/RawValues.h"

namespace veltrin {

namespace {

constexpr raw_values::Table<FeedbackKind, 3> wireNames{{
    {FeedbackKind::bug, "bug"},
    {FeedbackKind::idea, "idea"},
    {FeedbackKind::other, "other"},
}};

constexpr raw_values::Table<FeedbackKind, 3> titles{{
    {FeedbackKind::bug, "Something's wrong"},
    {FeedbackKind::idea, "An idea"},
    {FeedbackKind::other, "Something else"},
}};

}  // namespace

std::string_view rawValue(FeedbackKind kind) {
    return raw_values::rawOf(wireNames, kind);
}

std::string_view title(FeedbackKind kind) {
    return raw_values::rawOf(titles, kind);
}

std::optional<FeedbackKind> feedbackKindFromRaw(std::string_view raw) {
    return raw_values::valueOf(wireNames, raw);
}

}  // namespace veltrin
