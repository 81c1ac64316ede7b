/*
 * Returns the declared address unchanged or none, judging a normal build by exact text and a test
 * build by the parsed parts.
 */
#include "VeltrinCore/updates/UpdateFeedPolicy.h"

#include <algorithm>
#include <cctype>

#include "VeltrinCore/updates/URLParts.h"

namespace veltrin::UpdateFeedPolicy {

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string productionHost() {
    return lowercased(*URLParts::parse(production)->host);
}

bool isAcceptableTestFeed(const URLParts& url) {
    // The host needs a dot, so "localhost" fails, and is compared without regard to case, while
    // the scheme must be written in lower case. A bare "?" or "#" counts as present and is
    // refused.
    return url.scheme == "https" && url.host && url.host->find('.') != std::string::npos &&
           lowercased(*url.host) != productionHost() && !url.user && !url.password && !url.query &&
           !url.fragment && (!url.port || url.port == "443") && url.path.ends_with("/appcast.xml");
}

}  // namespace

std::optional<std::string> resolve(const std::optional<std::string>& feedURL, bool testBootstrap) {
    if (!feedURL)
        return std::nullopt;
    if (!testBootstrap)
        return *feedURL == production ? feedURL : std::nullopt;
    const auto url = URLParts::parse(*feedURL);
    return url && isAcceptableTestFeed(*url) ? feedURL : std::nullopt;
}

}  // namespace veltrin::UpdateFeedPolicy
