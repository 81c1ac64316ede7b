/*
 * Turns what a user wrote into feedback that can be sent, as a JSON body to post or as a mailto
 * link, and reads the HTTP status that comes back. problem is the check to make first: body and
 * mailURL encode the message and address as they stand. Both trim the message and add the
 * diagnostics only when includeDiagnostics is set.
 */
#include "VeltrinCore/updates/FeedbackDraft.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/updates/URLParts.h"
#include "VeltrinCore/updates/UnicodeText.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

namespace {

using nlohmann::json;

json diagnosticsObject(const Diagnostics& diagnostics) {
    json object{{"version", diagnostics.version},
                {"build", diagnostics.build},
                {"macOS", diagnostics.system},  // the server reads the system under this key
                {"model", diagnostics.model}};
    if (diagnostics.lastError)
        object["lastError"] = *diagnostics.lastError;
    return object;
}

// JSON allows "/" only inside strings, so escaping every one escapes exactly those the
// server's reference encoder escapes.
std::string withEscapedSlashes(const std::string& compact) {
    std::string escaped;
    escaped.reserve(compact.size());
    for (const char c : compact) {
        // The backslash goes in after the document is serialized, so it is not itself escaped: a/b
        // becomes a\/b, which a JSON parser reads as a/b again.
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Bytes are taken unsigned, as isalnum is undefined for negative values and the shift must
    // give an index from 0 to 15. In the C locale a UTF-8 em dash, bytes E2 80 94, becomes
    // %E2%80%94.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

}  // namespace

std::optional<std::string> FeedbackDraft::problem() const {
    if (UnicodeText::trimmed(message).empty())
        return "Write a few words first.";
    // The untrimmed message is counted, so spaces around it use up the limit though body drops
    // them; exactly maximumMessage characters still pass.
    if (UnicodeText::characterCount(message) > maximumMessage)
        return "Please keep it under 5,000 characters.";
    // The address is optional: one that is empty or all white space passes here, and body then
    // leaves its key out.
    const auto address = UnicodeText::trimmed(email);
    if (!address.empty() && !looksLikeEmail(address))
        return "That email doesn't look right.";
    return std::nullopt;
}

std::string FeedbackDraft::thanks() const {
    return UnicodeText::trimmed(email).empty() ? "Thanks, it landed."
                                               : "Thanks, it landed. We'll reply by email.";
}

std::string FeedbackDraft::body() const {
    json document{{"kind", std::string(rawValue(kind))},
                  {"message", UnicodeText::trimmed(message)}};
    if (auto address = UnicodeText::trimmed(email); !address.empty())
        document["email"] = address;
    if (includeDiagnostics)
        document["diagnostics"] = diagnosticsObject(diagnostics);
    // dump throws a type_error when a string is not valid UTF-8, which becomes a refusal the
    // caller can show.
    try {
        return withEscapedSlashes(document.dump());
    } catch (const json::type_error&) {
        throw VeltrinError(FailureKind::refusal, PlatformWording::feedbackUnreachable);
    }
}

std::string FeedbackDraft::mailURL() const {
    auto text = UnicodeText::trimmed(message);
    if (includeDiagnostics) {
        text += "\n\n\u2014\n" + diagnostics.line();
        if (diagnostics.lastError)
            text += "\nLast error: " + *diagnostics.lastError;
    }
    const std::string subject = "Veltrin feedback: " + std::string(title(kind));
    return std::string("mailto:") + recipient + "?subject=" + percentEncoded(subject) +
           "&body=" + percentEncoded(text);
}

bool FeedbackDraft::looksLikeEmail(std::string_view address) {
    const auto at = address.find('@');
    // Exactly one @ is allowed, so the domain below is all that follows it.
    if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos)
        return false;
    const auto domain = address.substr(at + 1);
    return at > 0 && domain.find('.') != std::string_view::npos && !domain.starts_with('.') &&
           !domain.ends_with('.') && !UnicodeText::containsWhiteSpace(address) &&
           UnicodeText::characterCount(address) < 255;
}

bool FeedbackDraft::acceptsEndpoint(std::string_view url) {
    const auto parts = URLParts::parse(url);
    // A parsed user, query or fragment rules the address out even when it is empty, since only its
    // presence is tested, while the host must also hold text.
    return parts && parts->scheme == "https" && parts->host && !parts->host->empty() &&
           !parts->user && !parts->query && !parts->fragment && parts->path == endpointPath;
}

std::string FeedbackDraft::userAgent(const Diagnostics& diagnostics) {
    return "Veltrin/" + diagnostics.version + " (" + diagnostics.build + ")";
}

FeedbackOutcome FeedbackDraft::outcome(std::optional<long> httpStatus) {
    // No status means no answer came, told apart from an answer outside 200 to 299; a redirect
    // such as 302 counts as not accepted.
    if (!httpStatus)
        return {false, PlatformWording::feedbackUnreachable};
    if (*httpStatus >= 200 && *httpStatus <= 299)
        return {true, std::nullopt};
    return {false, PlatformWording::feedbackNotAccepted};
}

}  // namespace veltrin
