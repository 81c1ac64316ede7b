/*
 * Finds an image's pixel count from a bounded start of the file, going back for more only when
 * that start gave no answer and was not the whole file. head reads the bytes and says whether they
 * are complete, pixelsOf hands them to ImageSource and multiplies the stored sides, and
 * imagePixels runs the pair at most twice. Read errors and undecodable headers both come out as
 * nothing.
 */
#include "VeltrinMedia/image/ImagePixels.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/ImageSource.h"

namespace veltrin {

namespace {

constexpr std::int64_t headBytes = 1 << 20;

// Up to `limit` bytes from the start of the file, and whether that is all of it.
std::optional<std::pair<std::vector<std::uint8_t>, bool>> head(const std::filesystem::path& path,
                                                               std::int64_t limit) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file)
        return std::nullopt;
    // One byte more than needed is requested so that the count tells a cut file from a complete
    // one: at a limit of 1,048,576, a file of 2,000,000 bytes yields 1,048,577, which is over the
    // limit, and the extra byte is trimmed below.
    const auto wanted = std::min<std::uintmax_t>(size, static_cast<std::uintmax_t>(limit)) + 1;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Reaching the end of the file sets the fail bit as well, so only the bad bit counts as an
    // error.
    if (file.bad())
        return std::nullopt;
    const auto count = static_cast<std::int64_t>(file.gcount());
    bytes.resize(static_cast<std::size_t>(std::min(count, limit)));
    return std::make_pair(std::move(bytes), count <= limit);
}

std::optional<std::int64_t> pixelsOf(std::vector<std::uint8_t> bytes) {
    try {
        auto source = ImageSource::fromBytes(std::move(bytes));
        if (source.imageCount() < 1)
            return std::nullopt;
        const auto properties = source.properties();
        if (properties.width < 1 || properties.height < 1)
            return std::nullopt;
        // Widened before multiplying, since 100,000 × 100,000 would overflow an int.
        return std::int64_t{properties.width} * properties.height;
    } catch (const VeltrinError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::int64_t> imagePixels(const std::filesystem::path& path) {
    auto start = head(path, headBytes);
    if (!start)
        return std::nullopt;
    auto& [bytes, whole] = *start;
    // For a complete file nothing is already the final answer, as a second read would see the same
    // bytes.
    if (auto pixels = pixelsOf(bytes); pixels || whole)
        return pixels;
    auto all = head(path, Refusals::sourceLimitBytes);
    if (!all || !all->second)
        return std::nullopt;
    return pixelsOf(std::move(all->first));
}

}  // namespace veltrin
