#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinCore/updates/ReleaseStatement.h"

namespace veltrin {

// One release offered by the update feed: an RSS item whose enclosure carries the archive's
// address, length, SHA-256 digest and Ed25519 signature, with the build, display version and
// plain-text notes. The signature covers the build, version, length and digest together
// (`statement`), so none of them can be changed without it.
struct AppcastItem {
    std::string url;
    std::uint64_t length = 0;
    long long build = 0;
    std::string displayVersion;
    std::string sha256;     // of the archive, 64 lower-case hexadecimal digits
    std::string signature;  // base64 of the 64-byte detached signature of `statement()`
    std::string notes;      // shown as plain text, never as markup

    ReleaseStatement statement() const { return {build, displayVersion, length, sha256}; }
    bool operator==(const AppcastItem&) const = default;
};

namespace Appcast {

inline constexpr std::size_t sizeLimit = 1 << 20;
inline constexpr const char* itemNamespace = "https://quorbit.com/xml/veltrin-appcast";

// The complete items of a feed, in feed order; an item missing a required part is left out.
// Throws VeltrinError when the text is not a well-formed feed.
std::vector<AppcastItem> parse(std::string_view xml);
// The item with the highest build above `currentBuild`, if any.
std::optional<AppcastItem> newest(const std::vector<AppcastItem>& items, long long currentBuild);

}  // namespace Appcast
}  // namespace veltrin
