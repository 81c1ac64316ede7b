/*
 * Makes, stores, loads and uses an Ed25519 key pair through libsodium. A key comes either from
 * fresh generation, which also writes the secret file, or from loading such a file, which rebuilds
 * the public half from the secret one. Both start the library before touching key material, so
 * signing can rely on that having happened. Buffers that held the secret are wiped once they have
 * served, and the key object wipes its own copy when destroyed.
 */
#include "SigningKey.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

namespace {

// A negative result alone is failure; libsodium returns 1 when it is already started, so repeated
// calls are harmless.
void startSodium() {
    if (sodium_init() < 0)
        throw VeltrinError(FailureKind::refusal, "The signing library couldn't start.");
}

std::string base64(const unsigned char* bytes, std::size_t size) {
    // The length macro counts a terminating zero: 32 bytes need 45 characters here and 64 bytes
    // need 89, leaving 44 and 88 after the resize.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

// The key file's text, read only when nobody but its owner, this user, may read or change it.
std::string privateText(const std::filesystem::path& file) {
    // A symbolic link as the last part of the path makes the open fail. The checks below use the
    // descriptor, not the path, so they apply to the very file that is read.
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // The open test must come first, since the later ones need a descriptor. A stored key takes 89
    // bytes (88 of base64 and a newline), so 1024 leaves ample room while bounding the allocation.
    if (!descriptor.isOpen() || ::fstat(descriptor.get(), &status) != 0 ||
        !S_ISREG(status.st_mode) || status.st_size > 1024)
        throw VeltrinError(FailureKind::refusal,
                           "The secret key file " + file.string() + " couldn't be read.");
    // The mask picks out the group and other bits: mode 0600 leaves 0 and passes, 0640 leaves 040
    // and is refused.
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        throw VeltrinError(FailureKind::refusal, "The secret key file " + file.string() +
                                                     " must be yours and private (chmod 600).");
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    if (::read(descriptor.get(), text.data(), text.size()) != status.st_size)
        throw VeltrinError(FailureKind::refusal,
                           "The secret key file " + file.string() + " couldn't be read.");
    return text;
}

}  // namespace

SigningKey::~SigningKey() {
    sodium_memzero(secret_.data(), secret_.size());
}

SigningKey SigningKey::generate(const std::filesystem::path& secretFile) {
    startSodium();
    SigningKey key;
    crypto_sign_keypair(key.public_.data(), key.secret_.data());
    auto text = base64(key.secret_.data(), key.secret_.size()) + "\n";
    // O_EXCL makes the open fail if anything already has that name, so an existing key is never
    // overwritten.
    FileDescriptor file(
        ::open(secretFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool written = file.isOpen() &&
                         ::write(file.get(), text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fsync(file.get()) == 0;
    sodium_memzero(text.data(), text.size());
    if (!written) {
        // Remove only a file this call created. When the open failed, the name may belong to an
        // existing key, which must stay.
        if (file.isOpen())
            ::unlink(secretFile.c_str());
        throw VeltrinError(FailureKind::refusal, "The secret key file " + secretFile.string() +
                                                     " couldn't be made (it must not exist yet).");
    }
    return key;
}

SigningKey SigningKey::load(const std::filesystem::path& secretFile) {
    startSodium();
    auto text = privateText(secretFile);
    SigningKey key;
    std::size_t written = 0;
    const char* end = nullptr;
    // The newline that ends the file is among the ignored characters. Decoding must fill all 64
    // bytes and stop exactly at the end of the text, so a shorter key or trailing characters are
    // refused.
    const bool decoded =
        sodium_base642bin(key.secret_.data(), key.secret_.size(), text.data(), text.size(),
                          " \t\r\n", &written, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        written == key.secret_.size() && end == text.data() + text.size();
    sodium_memzero(text.data(), text.size());
    // A secret key holds its seed and its public key; both must agree.
    std::array<unsigned char, 64> derived{};
    // The first 32 bytes of the secret key are its seed. Deriving the pair again from them fills
    // in the public half, which the file doesn't store separately, and the comparison catches a
    // damaged second half.
    const bool consistent =
        decoded &&
        crypto_sign_seed_keypair(key.public_.data(), derived.data(), key.secret_.data()) == 0 &&
        sodium_memcmp(derived.data(), key.secret_.data(), 64) == 0;
    // This array held a full copy of the secret key, so it is wiped before either outcome.
    sodium_memzero(derived.data(), derived.size());
    if (!consistent)
        throw VeltrinError(FailureKind::refusal, "The secret key file " + secretFile.string() +
                                                     " doesn't hold an update signing key.");
    return key;
}

std::string SigningKey::publicBase64() const {
    return base64(public_.data(), public_.size());
}

std::string SigningKey::sign(std::string_view message) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    // The signature length isn't asked for because it is fixed at 64 bytes.
    crypto_sign_detached(signature.data(), nullptr, bytes, message.size(), secret_.data());
    if (crypto_sign_verify_detached(signature.data(), bytes, message.size(), public_.data()) != 0)
        throw VeltrinError(FailureKind::refusal, "The release's signature didn't check out.");
    return base64(signature.data(), signature.size());
}

}  // namespace veltrin
