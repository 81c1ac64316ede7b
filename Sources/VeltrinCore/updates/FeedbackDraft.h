#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeltrinCore/updates/Diagnostics.h"
#include "VeltrinCore/updates/FeedbackKind.h"

namespace veltrin {

// How a feedback post ended, with the sentence the sheet shows after a failure.
struct FeedbackOutcome {
    bool sent = false;
    std::optional<std::string> sentence;
    bool operator==(const FeedbackOutcome&) const = default;
};

// The state of the feedback form and everything derived from it: whether it may be sent, the
// JSON document that is posted, the thank-you sentence and the prefilled mail. Plain value.
struct FeedbackDraft {
    static constexpr const char* endpointPath = "/api/feedback";
    static constexpr const char* recipient = "feedback@quorbit.com";
    static constexpr std::size_t maximumMessage = 5000;  // characters, as typed
    static constexpr int timeoutSeconds = 20;

    FeedbackKind kind = FeedbackKind::bug;
    std::string message;  // as typed
    std::string email;    // as typed; empty when no reply is wanted
    bool includeDiagnostics = true;
    Diagnostics diagnostics;

    explicit FeedbackDraft(Diagnostics diagnostics) : diagnostics(std::move(diagnostics)) {}

    // The first reason the draft may not be sent, as the sentence to show; none when it may.
    std::optional<std::string> problem() const;
    std::string thanks() const;
    // The UTF-8 JSON document to post: compact, keys sorted, absent fields left out. Throws
    // VeltrinError when the text cannot be encoded (it is not UTF-8).
    std::string body() const;
    // A "mailto" address to the support mailbox with the subject and body filled in.
    std::string mailURL() const;

    static bool looksLikeEmail(std::string_view address);
    // Whether a build's feedback address is an HTTPS address of the feedback path.
    static bool acceptsEndpoint(std::string_view url);
    // "Veltrin/<version> (<build>)".
    static std::string userAgent(const Diagnostics& diagnostics);
    // A post that got an HTTP status (none: the transfer failed or nothing was sent).
    static FeedbackOutcome outcome(std::optional<long> httpStatus);
    bool operator==(const FeedbackDraft&) const = default;
};

}  // namespace veltrin
