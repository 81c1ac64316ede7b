#pragma once

#include <cstdint>
#include <string>

namespace veltrin {

// What a release's signature covers: everything the updater decides by, together. Signing the
// build and version with the archive's length and digest keeps whoever controls the update
// host from offering a signed archive as another build or version (an older release as a
// newer one) or another archive under a signed announcement.
struct ReleaseStatement {
    long long build = 0;
    std::string version;       // the display version, which names the install's folder
    std::uint64_t length = 0;  // of the archive, in bytes
    std::string sha256;        // of the archive, 64 lower-case hexadecimal digits

    // The exact bytes signed: one "name value" line per part, in this order, after a first line
    // naming the form.
    std::string text() const;
    // Whether `digest` has the form of `sha256`.
    static bool isDigest(const std::string& digest);
};

}  // namespace veltrin
