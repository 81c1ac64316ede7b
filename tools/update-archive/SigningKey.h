#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrin {

// The Ed25519 key that signs update archives. Its secret half lives only in a private file
// (libsodium's 64-byte secret key in base64, on one line) and is never printed; the public half
// is what a build compiles in.
class SigningKey {
  public:
    // A new key whose secret half is written to `secretFile`, created new with mode 0600.
    // Throws VeltrinError when the file exists or cannot be written; nothing is left then.
    static SigningKey generate(const std::filesystem::path& secretFile);
    // The key in a secret key file. Throws VeltrinError unless the file is a regular file of
    // this user's that nobody else may read or write, holding a valid key.
    static SigningKey load(const std::filesystem::path& secretFile);
    ~SigningKey();  // wipes the secret

    std::string publicBase64() const;
    // The base64 detached signature of `message`, checked against the public half before it
    // is returned. Throws VeltrinError when it does not check out.
    std::string sign(std::string_view message) const;

  private:
    SigningKey() = default;

    std::array<unsigned char, 32> public_{};
    std::array<unsigned char, 64> secret_{};
};

}  // namespace veltrin
