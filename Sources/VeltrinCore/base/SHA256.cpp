/*
 * Computes SHA-256 through OpenSSL, either in one call or in pieces through a context that the
 * constructor starts, `add` feeds and `hex` finishes. Both ways write their digits with hexOf.
 */
#include "VeltrinCore/base/SHA256.h"

#include <openssl/evp.h>

namespace veltrin {

namespace {

std::string hexOf(const unsigned char* digest, unsigned int length) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: 0x3A gives "3a".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

}  // namespace

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return hexOf(digest, length);
}

struct SHA256Digest::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free};
};

SHA256Digest::SHA256Digest() : state_(std::make_unique<State>()) {
    EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
}

// Defined here because std::unique_ptr needs the complete State to delete it.
SHA256Digest::~SHA256Digest() = default;

void SHA256Digest::add(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size());
}

std::string SHA256Digest::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // This finishes the context, which takes no further bytes unless it is initialised again.
    EVP_DigestFinal_ex(state_->context.get(), digest, &length);
    return hexOf(digest, length);
}

}  // namespace veltrin
