/*
 * Moves pixels between RGBA memory and binary PPM files, one band of rows at a time. Both
 * directions build the header with the same function, size their bands with rowsPerBand and reuse
 * a single RGB buffer. Reading fills in the fourth byte of each pixel and writing drops it.
 */
#include "VeltrinWorker/tools/PPMFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin::PPMFile {

namespace {

constexpr std::size_t bandBytes = 8'000'000;
const char* const validationFailed = "Output image validation failed.";

// Whole rows that fit in one band, but at least 1, so that the row loops advance even when a
// single row is larger than a band. A width of 4000 makes rows of 12,000 bytes and so bands of 666
// rows. The width must be positive, as it divides.
std::size_t rowsPerBand(int width) {
    return std::max<std::size_t>(1, bandBytes / (static_cast<std::size_t>(width) * 3));
}

// One read may return less than asked, so this goes on until `count` bytes are in. End of file and
// a real error both give false.
bool readExactly(int descriptor, std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        auto got = ::read(descriptor, into, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// A short write continues from where it stopped. On false, errno still holds the failed write's
// reason, which the caller reports.
bool writeExactly(int descriptor, const std::uint8_t* from, std::size_t count) {
    while (count > 0) {
        auto put = ::write(descriptor, from, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        from += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::string header(int width, int height) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

MappedPixels read(const std::filesystem::path& path, int width, int height) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw SystemError(errno, "Could not open", path);
    const auto expected = header(width, height);
    // Reading just as many bytes as the expected header has leaves the file at the first pixel
    // byte; 640 × 480 takes 15 bytes.
    std::string found(expected.size(), '\0');
    if (!readExactly(file.get(), reinterpret_cast<std::uint8_t*>(found.data()), found.size()) ||
        found != expected) {
        throw VeltrinError(FailureKind::internal, validationFailed);
    }
    const auto w = static_cast<std::size_t>(width);
    MappedPixels pixels(w * static_cast<std::size_t>(height) * 4);
    const auto band = rowsPerBand(width);
    std::vector<std::uint8_t> rgb(band * w * 3);
    auto out = pixels.bytes().data();
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); row += band) {
        // The last band may be shorter: 1000 rows in bands of 666 leave 334.
        auto rows = std::min(band, static_cast<std::size_t>(height) - row);
        if (!readExactly(file.get(), rgb.data(), rows * w * 3)) {
            throw VeltrinError(FailureKind::internal, validationFailed);
        }
        // `i` starts again with each band, while `out` runs on through the whole image.
        for (std::size_t i = 0; i < rows * w; ++i, out += 4) {
            std::copy_n(&rgb[i * 3], 3, out);
            out[3] = 255;
        }
    }
    return pixels;
}

void write(std::span<const std::uint8_t> rgba, int width, int height,
           const std::filesystem::path& path) {
    const auto w = static_cast<std::size_t>(width);
    assert(rgba.size() >= w * static_cast<std::size_t>(height) * 4);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so its
    // target is not truncated.
    FileDescriptor file(
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw VeltrinError(FailureKind::internal, "Could not stage pixels for the encoder.");
    const auto band = rowsPerBand(width);
    std::vector<std::uint8_t> rgb(band * w * 3);
    auto head = header(width, height);
    bool written =
        writeExactly(file.get(), reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    const auto* in = rgba.data();
    for (std::size_t row = 0; written && row < static_cast<std::size_t>(height); row += band) {
        auto rows = std::min(band, static_cast<std::size_t>(height) - row);
        for (std::size_t i = 0; i < rows * w; ++i, in += 4)
            std::copy_n(in, 3, &rgb[i * 3]);
        written = writeExactly(file.get(), rgb.data(), rows * w * 3);
    }
    if (!written) {
        // Saved first, because unlink may change errno.
        int error = errno;
        unlink(path.c_str());
        throw SystemError(error, "Could not write", path);
    }
}

}  // namespace veltrin::PPMFile
