#include "ssimulacra2/PixelImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <span>

#include "ssimulacra2/JudgeError.h"
#include "ssimulacra2/PNGFile.h"
#include "ssimulacra2/PNMFile.h"

namespace veltrin::ssimulacra2 {
namespace {

// A regular file mapped read-only: the decoders read it straight from the page cache, without
// a copy of a full frame in fresh memory. Its pages are mapped in one go: one fault per page
// costs more than reading it.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& path) {
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            throw JudgeError("Cannot open " + path.string() + ".");
        }
        struct stat status {};
        const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
        size_ = regular ? size_t(status.st_size) : 0;
        if (size_ > 0) {
            start_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
        }
        close(descriptor);
        if (!regular || start_ == MAP_FAILED) {
            throw JudgeError("Cannot read " + path.string() + ".");
        }
    }

    ~MappedFile() {
        if (size_ > 0) {
            munmap(start_, size_);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const char> bytes() const {
        return {size_ > 0 ? static_cast<const char*>(start_) : nullptr, size_};
    }

  private:
    void* start_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

PixelImage readPixelImage(const std::filesystem::path& path) {
    auto file = std::make_shared<const MappedFile>(path);
    if (looksLikePNG(file->bytes())) {
        return decodePNG(file->bytes(), path.string());
    }
    if (looksLikePNM(file->bytes())) {
        PixelImage image = decodePNM(file->bytes(), path.string());
        if (image.bytes != nullptr) {
            image.byteOwner = std::move(file);
        }
        return image;
    }
    throw JudgeError(path.string() + " is not a PNG, PPM (P6) or PGM (P5) image.");
}

}  // namespace veltrin::ssimulacra2
