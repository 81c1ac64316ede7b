/*
 * Writes the fields as they stand into one fixed text, where a changed space or a lost final
 * newline would already give other bytes to sign.
 */
#include "VeltrinCore/updates/ReleaseStatement.h"

#include <algorithm>

namespace veltrin {

std::string ReleaseStatement::text() const {
    return "veltrin-release 1\nbuild " + std::to_string(build) + "\nversion " + version +
           "\nlength " + std::to_string(length) + "\nsha256 " + sha256 + "\n";
}

bool ReleaseStatement::isDigest(const std::string& digest) {
    // Upper case is refused because the digest is signed as text, where "AB" and "ab" differ.
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace veltrin
