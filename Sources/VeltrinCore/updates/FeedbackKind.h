#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// The category of a feedback message; the raw value travels on the wire, the title is shown.
enum class FeedbackKind { bug, idea, other };

inline constexpr std::array<FeedbackKind, 3> allFeedbackKinds{FeedbackKind::bug, FeedbackKind::idea,
                                                              FeedbackKind::other};

std::string_view rawValue(FeedbackKind kind);
std::string_view title(FeedbackKind kind);
std::optional<FeedbackKind> feedbackKindFromRaw(std::string_view raw);

}  // namespace veltrin
