/*
 * Turns a release into the RSS text the updater reads. The release first passes the checks on
 * address, build and version, so a refused one throws before any text is put together. Free text
 * then goes through the escaping helper, while numbers, digest and signature are inserted as they
 * are.
 */
#include "ReleaseFeed.h"

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/updates/InstallFolderName.h"

namespace veltrin {

namespace {

// Works in a single pass, so the ampersands it adds are never escaped again: `a<b&c` becomes
// `a&lt;b&amp;c`. Apostrophes stay as they are, which is enough because the feed's attributes use
// double quotes.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Looks at neither length, digest nor signature, so a release can be checked before its archive
// exists.
void check(const Release& release) {
    if (!release.url.starts_with("https://"))
        throw VeltrinError(FailureKind::refusal, "The archive's address must begin with https://.");
    if (release.build < 1)
        throw VeltrinError(FailureKind::refusal, "The build must be a whole number of at least 1.");
    if (!InstallFolderName::isAcceptable(release.version))
        throw VeltrinError(FailureKind::refusal,
                           "The version must be letters, digits, \".\", \"-\" or \"_\".");
}

}  // namespace

std::string releaseFeed(const Release& release) {
    check(release);
    const auto version = escaped(release.version);
    // Digest and signature need no escaping: hexadecimal and base64 contain none of the characters
    // replaced above.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:veltrin=\"https://quorbit.com/xml/veltrin-appcast\">\n"
           "<channel>\n<title>Veltrin</title>\n<item>\n"
           "<title>Veltrin " +
           version +
           "</title>\n"
           "<veltrin:build>" +
           std::to_string(release.build) +
           "</veltrin:build>\n"
           "<veltrin:displayVersion>" +
           version +
           "</veltrin:displayVersion>\n"
           "<description>" +
           escaped(release.notes) +
           "</description>\n"
           "<enclosure url=\"" +
           escaped(release.url) + "\" length=\"" + std::to_string(release.length) +
           "\" type=\"application/x-tar\" veltrin:sha256=\"" + release.sha256 +
           "\" veltrin:edSignature=\"" + release.signature + "\"/>\n</item>\n</channel>\n</rss>\n";
}

}  // namespace veltrin
