#pragma once

#include <cstdint>
#include <string>

#include "VeltrinCore/updates/ReleaseStatement.h"

namespace veltrin {

// One signed release as the update feed announces it.
struct Release {
    std::string url;  // where the archive is served, over HTTPS
    std::uint64_t length = 0;
    long long build = 0;
    std::string version;    // the display version, which also names the install's folder
    std::string sha256;     // of the archive, 64 lower-case hexadecimal digits
    std::string signature;  // base64 Ed25519 signature of `statement().text()`
    std::string notes;      // plain text

    // What the signature covers: build, version, length and digest together.
    ReleaseStatement statement() const { return {build, version, length, sha256}; }
};

// The update feed ("appcast.xml") announcing the release, in the form the updater reads.
// Throws VeltrinError when the release could not be installed by the updater: an address that
// is not HTTPS, a build below 1 or a version that cannot name a folder.
std::string releaseFeed(const Release& release);

}  // namespace veltrin
