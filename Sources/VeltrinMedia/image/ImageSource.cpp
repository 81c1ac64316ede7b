#include "VeltrinMedia/image/ImageSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/heif/HEIFReader.h"
#include "VeltrinMedia/image/AVIFReader.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinMedia/image/JPEGReader.h"
#include "VeltrinMedia/image/Orientation.h"
#include "VeltrinMedia/image/PNGReader.h"
#include "VeltrinMedia/image/Resampler.h"
#include "VeltrinMedia/image/WebPReader.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

namespace {

// Reads the whole file; a FIFO, device or folder named like an image reads as no bytes, which
// callers refuse as undecodable. Opened without blocking, so that a FIFO is refused at once
// instead of holding the reader until someone writes to it.
std::vector<std::uint8_t> readWhole(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        throw SystemError(errno, "Could not open", path);
    struct stat status {};
    if (fstat(file.get(), &status) != 0)
        throw SystemError(errno, "Could not examine", path);
    if (!S_ISREG(status.st_mode))
        return {};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        auto count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw SystemError(errno, "Could not read", path);
        if (count == 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

std::unique_ptr<ImageReader> readerFor(const std::string& type,
                                       std::span<const std::uint8_t> bytes) {
    if (type == ImageType::png)
        return std::make_unique<PNGReader>(bytes);
    if (type == ImageType::jpeg)
        return std::make_unique<JPEGReader>(bytes);
    if (type == ImageType::webp)
        return std::make_unique<WebPReader>(bytes);
    if (type == ImageType::avif)
        return std::make_unique<AVIFReader>(bytes);
    return std::make_unique<HEIFReader>(bytes);
}

}  // namespace

ImageSource::ImageSource(std::vector<std::uint8_t> bytes)
    : bytes_(std::make_unique<const std::vector<std::uint8_t>>(std::move(bytes))),
      type_(ImageType::identify(*bytes_)) {
    if (!type_)
        return;
    try {
        reader_ = readerFor(*type_, *bytes_);
    } catch (const VeltrinError&) {
        // An unreadable header leaves the source without images, as the callers expect of a
        // damaged file; they refuse it by its count.
    }
}

ImageSource ImageSource::open(const std::filesystem::path& path) {
    return ImageSource(readWhole(path));
}

ImageSource ImageSource::fromBytes(std::vector<std::uint8_t> bytes) {
    return ImageSource(std::move(bytes));
}

const ImageReader& ImageSource::reader() const {
    if (!reader_)
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    return *reader_;
}

ImageProperties ImageSource::properties() const {
    auto properties = reader().properties();
    if (auto profile = ColourProfile::fromICC(properties.iccProfile)) {
        properties.profileName = profile->description();
        properties.usesBT2100Transfer =
            properties.usesBT2100Transfer || profile->usesBT2100Transfer();
    }
    return properties;
}

PixelBuffer ImageSource::decodeRGBA8() const {
    return withSampleSize(reader().decode(), 1);
}

PixelBuffer ImageSource::decodeRGBA16() const {
    return withSampleSize(reader().decode(), 2);
}

PixelBuffer ImageSource::decodeRegionRGBA8(const PixelRegion& region) const {
    return withSampleSize(reader().decodeRegion(region), 1);
}

// Reduced first, as far as the codec allows and then to the fitted size, and only then turned
// upright: a turn of the small picture costs a fraction of a turn of the stored one. The size
// comes from the stored size, so a codec's rounding never changes it.
PixelBuffer ImageSource::thumbnail(int longEdge) const {
    const auto properties = reader().properties();
    const auto size = Resampler::fitted(properties.width, properties.height, longEdge);
    const auto reduced = withSampleSize(reader().decodeReduced(longEdge), 1);
    DecodeDeadline::check();
    return Orientation::upright(Resampler::resampled(reduced, size.width, size.height),
                                properties.orientation);
}

}  // namespace veltrin
