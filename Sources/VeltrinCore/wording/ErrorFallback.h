#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrin {

struct Job;

// Decides what the user reads for any failure text: a refusal or a sentence written for
// people passes as it is, anything else becomes one of two fallback sentences. Also gives the
// privacy-safe form of a message for feedback. Pure; callable from any thread.
namespace ErrorFallback {

// For failures that may pass on another try, and for every unknown text.
inline constexpr const char* transient =
    "Something went wrong making this copy. Your original is safe. Try again, or send feedback.";
// For copies that failed the system's own checks and would fail again.
inline constexpr const char* deterministic =
    "Veltrin couldn't make a copy that passed its own checks. Your original is safe. If you'd "
    "like us to look into it, send feedback.";

// A known message. "{n}" stands for a whole number in decimal digits and "{…}" for any
// non-empty free text; a text without "{" is a fixed message.
struct Template {
    std::string text;

    // The matched form of `candidate`: the template's literal text with each "{n}" replaced
    // by the digits found at its place and each "{…}" by "…"; nothing without a match.
    std::optional<std::string> matches(std::string_view candidate) const;
    // The text with every placeholder written "{}".
    std::string normalized() const;

    bool operator==(const Template&) const = default;
};

const std::vector<Template>& transientMessages();      // 26 templates
const std::vector<Template>& deterministicMessages();  // 20 templates
const std::vector<Template>& humanMessages();          // 7 templates
// The transient list followed by the deterministic list.
const std::vector<Template>& internalMessages();

// The text to show for a failure message.
std::string shown(std::string_view text);
// The job with its detail passed through `shown` when it is skipped or failed and has a
// detail; any other job unchanged.
Job presented(Job job);
// Whether the text is a refusal sentence or one written for people.
bool isHuman(std::string_view text);
// The form of a message that may be quoted in a feedback report, or nothing.
std::optional<std::string> feedbackSentence(std::string_view text);

}  // namespace ErrorFallback
}  // namespace veltrin
