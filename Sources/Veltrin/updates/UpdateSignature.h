#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace veltrin {

// The Ed25519 public key that update archives must be signed with, compiled into the build.
class UpdatePublicKey {
  public:
    // None for an empty text or one that is not the base64 of a 32-byte key: such a build
    // counts as one without a key and never starts the updater.
    static std::optional<UpdatePublicKey> parse(std::string_view base64);

    // Whether `signature` (base64 of a detached Ed25519 signature) signs the whole file. A
    // malformed signature or an unreadable file does not.
    bool verifies(const std::filesystem::path& file, std::string_view signature) const;

  private:
    std::array<unsigned char, 32> key_{};
};

}  // namespace veltrin
