/*
 * Splits a URL reference by cutting parts off a shrinking view: fragment, query, scheme,
 * authority, and what is left is the path. The order matters: a "?" after the "#" belongs to the
 * fragment, and a ":" or "/" inside the query must not be taken for a scheme's or a path's. Parts
 * are kept as written, neither decoded nor lowercased.
 */
#include "VeltrinCore/updates/URLParts.h"

#include <algorithm>
#include <cctype>

namespace veltrin {

namespace {

// Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where it is
// unsigned, they fail the second.
bool isURLCharacter(char c) {
    return c > ' ' && c < 0x7f && c != '\\' && c != '"';
}

bool isScheme(std::string_view scheme) {
    return !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
           std::all_of(scheme.begin(), scheme.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                      c == '.';
           });
}

bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Moves whatever follows `mark` in `rest` out into the returned part.
std::optional<std::string> cutAfter(std::string_view& rest, char mark) {
    const auto at = rest.find(mark);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string part(rest.substr(at + 1));
    rest = rest.substr(0, at);
    return part;
}

bool splitAuthority(std::string_view authority, URLParts& parts) {
    // The last "@" ends the user info, and the first ":" inside it starts the password, which may
    // therefore contain further colons.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        auto userInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        parts.password = cutAfter(userInfo, ':');
        parts.user = std::string(userInfo);
    }
    // A colon with a "]" after it lies inside a bracketed IPv6 address: "[::1]" has no port,
    // "[::1]:443" has port "443", and the host keeps its brackets.
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        const auto port = authority.substr(colon + 1);
        // An empty port, as in "host:", passes and is stored as an empty text.
        if (!isDigits(port))
            return false;
        parts.port = std::string(port);
        authority = authority.substr(0, colon);
    }
    parts.host = std::string(authority);
    return true;
}

}  // namespace

std::optional<URLParts> URLParts::parse(std::string_view text) {
    if (!std::all_of(text.begin(), text.end(), isURLCharacter))
        return std::nullopt;
    URLParts parts;
    parts.fragment = cutAfter(text, '#');
    parts.query = cutAfter(text, '?');
    const auto colon = text.find(':');
    // A colon after a slash belongs to the path, so "a/b:c" is a relative reference without a
    // scheme.
    if (colon != std::string_view::npos && text.substr(0, colon).find('/') == std::string::npos) {
        if (!isScheme(text.substr(0, colon)))
            return std::nullopt;
        parts.scheme = std::string(text.substr(0, colon));
        text = text.substr(colon + 1);
    }
    if (text.starts_with("//")) {
        text = text.substr(2);
        const auto slash = std::min(text.find('/'), text.size());
        if (!splitAuthority(text.substr(0, slash), parts))
            return std::nullopt;
        text = text.substr(slash);
    }
    parts.path = std::string(text);
    return parts;
}

}  // namespace veltrin
