/*
 * Decodes base64 keys and signatures to an exact size and checks detached Ed25519 signatures with
 * libsodium. Text that does not decode to that size gives no key, or a signature that does not
 * verify.
 */
#include "Veltrin/updates/UpdateSignature.h"

#include <sodium.h>

#include <string>
#include <vector>

namespace veltrin {

namespace {

std::optional<std::vector<unsigned char>> decoded(std::string_view base64, std::size_t length) {
    if (sodium_init() < 0)
        return std::nullopt;
    std::vector<unsigned char> bytes(length);
    std::size_t written = 0;
    const char* end = nullptr;
    const std::string text(base64);
    // The decoder can succeed on a valid prefix, so `end` must reach the end of the text. A
    // 32-byte key takes 44 characters with padding, a 64-byte signature 88.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &written,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        written != length || end != text.data() + text.size())
        return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<UpdatePublicKey> UpdatePublicKey::parse(std::string_view base64) {
    const auto bytes = decoded(base64, crypto_sign_PUBLICKEYBYTES);
    if (!bytes)
        return std::nullopt;
    UpdatePublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.key_.begin());
    return key;
}

bool UpdatePublicKey::verifies(std::string_view message, std::string_view signature) const {
    const auto bytes = decoded(signature, crypto_sign_BYTES);
    // libsodium returns 0 for a valid signature.
    return bytes && crypto_sign_verify_detached(
                        bytes->data(), reinterpret_cast<const unsigned char*>(message.data()),
                        message.size(), key_.data()) == 0;
}

}  // namespace veltrin
