#include "Veltrin/updates/UpdateSignature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

namespace {

std::optional<std::vector<unsigned char>> decoded(std::string_view base64, std::size_t length) {
    if (sodium_init() < 0)
        return std::nullopt;
    std::vector<unsigned char> bytes(length);
    std::size_t written = 0;
    const char* end = nullptr;
    const std::string text(base64);
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &written,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        written != length || end != text.data() + text.size())
        return std::nullopt;
    return bytes;
}

// The whole file mapped read-only for the one-shot check; unmapped on every way out.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& path) {
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        if (!file.isOpen() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size <= 0)
            return;
        size_ = static_cast<std::size_t>(status.st_size);
        data_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
    }
    ~MappedFile() {
        if (isMapped())
            munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool isMapped() const { return data_ != nullptr && data_ != MAP_FAILED; }
    const unsigned char* data() const { return static_cast<const unsigned char*>(data_); }
    std::size_t size() const { return size_; }

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

std::optional<UpdatePublicKey> UpdatePublicKey::parse(std::string_view base64) {
    const auto bytes = decoded(base64, crypto_sign_PUBLICKEYBYTES);
    if (!bytes)
        return std::nullopt;
    UpdatePublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.key_.begin());
    return key;
}

bool UpdatePublicKey::verifies(const std::filesystem::path& file,
                               std::string_view signature) const {
    const auto bytes = decoded(signature, crypto_sign_BYTES);
    const MappedFile contents(file);
    return bytes && contents.isMapped() &&
           crypto_sign_verify_detached(bytes->data(), contents.data(), contents.size(),
                                       key_.data()) == 0;
}

}  // namespace veltrin
