#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace veltrin {

// The Ed25519 public key that releases (their statements) must be signed with, compiled into the
// build.
class UpdatePublicKey {
  public:
    // None for an empty text or one that is not the base64 of a 32-byte key: such a build
    // counts as one without a key and never starts the updater.
    static std::optional<UpdatePublicKey> parse(std::string_view base64);

    // Whether `signature` (base64 of a detached Ed25519 signature) signs `message`. A
    // malformed signature does not.
    bool verifies(std::string_view message, std::string_view signature) const;

  private:
    std::array<unsigned char, 32> key_{};
};

}  // namespace veltrin
