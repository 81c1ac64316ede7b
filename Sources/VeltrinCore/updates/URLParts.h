#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// The generic parts of an absolute or relative URL reference, split the standard way. A part
// that is absent is none; a part written but empty (a bare "?" or "#") is an empty text.
struct URLParts {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // None when the text is not a URL reference: a character outside printable ASCII, a
    // malformed scheme or a port that is not a number.
    static std::optional<URLParts> parse(std::string_view text);
};

}  // namespace veltrin
