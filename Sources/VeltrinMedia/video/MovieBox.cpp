#include "VeltrinMedia/video/MovieBox.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "VeltrinCore/video/tables/MovieEdits.h"
#include "VeltrinCore/video/tables/SegmentIndex.h"

namespace veltrin::MovieBox {

namespace {

constexpr std::uint64_t largestMovieBox = 256ull << 20;
// A segment index lists at most 65,535 subsegments of 12 bytes, after a header of 44 bytes.
constexpr std::uint64_t largestSegmentIndex = 44 + 12 * 65'535;

std::uint64_t bigEndian(const unsigned char* bytes, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Calls `visit` with the start, size and type of each top-level box of the file, in order,
// until it answers false; stops where a header cannot be read or does not fit the file. Only a
// regular file is opened: opening a FIFO would wait for a writer.
void walk(
    std::ifstream& file, const std::filesystem::path& path,
    const std::function<bool(std::uint64_t at, std::uint64_t size, std::string_view type)>& visit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return;
    file.open(path, std::ios::binary);
    auto fileSize = std::filesystem::file_size(path, error);
    if (!file || error)
        return;
    for (std::uint64_t at = 0; at + 8 <= fileSize;) {
        unsigned char header[16];
        if (!file.seekg(static_cast<std::streamoff>(at)) ||
            !file.read(reinterpret_cast<char*>(header), 8))
            return;
        std::uint64_t size = bigEndian(header, 4);
        if (size == 1) {
            if (!file.read(reinterpret_cast<char*>(header + 8), 8))
                return;
            size = bigEndian(header + 8, 8);
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < 8 || size > fileSize - at ||
            !visit(at, size, std::string_view(reinterpret_cast<char*>(header + 4), 4)))
            return;
        at += size;
    }
}

// The box of `size` bytes at `at`, when it is no larger than `largest`.
std::optional<std::vector<std::uint8_t>> boxAt(std::ifstream& file, std::uint64_t at,
                                               std::uint64_t size, std::uint64_t largest) {
    if (size > largest)
        return std::nullopt;
    std::vector<std::uint8_t> box(size);
    if (!file.seekg(static_cast<std::streamoff>(at)) ||
        !file.read(reinterpret_cast<char*>(box.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return box;
}

}  // namespace

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    return find(path).bytes;
}

Found find(const std::filesystem::path& path) {
    Found found;
    std::ifstream file;
    walk(file, path, [&](std::uint64_t at, std::uint64_t size, std::string_view type) {
        if (type != "moov")
            return true;
        if (auto box = boxAt(file, at, size, largestMovieBox))
            found = {at, std::move(*box)};
        return false;
    });
    return found;
}

std::vector<std::vector<std::uint8_t>> segmentIndexes(const std::filesystem::path& path) {
    std::vector<std::vector<std::uint8_t>> indexes;
    std::ifstream file;
    walk(file, path, [&](std::uint64_t at, std::uint64_t size, std::string_view type) {
        if (type == "sidx") {
            auto box = boxAt(file, at, size, largestSegmentIndex);
            if (!box)
                return false;
            indexes.push_back(std::move(*box));
        }
        return type != "moof";
    });
    return indexes;
}

double playedSeconds(const std::filesystem::path& path, std::span<const std::uint8_t> moov,
                     std::uint32_t trackID, double statedSeconds, double fps) {
    if (fps > 0) {
        if (auto meant = SegmentIndex::meantSeconds(segmentIndexes(path), trackID, 1 / fps))
            return *meant;
    }
    // FFmpeg follows no edits of a fragmented movie.
    if (MovieEdits::isFragmented(moov))
        return statedSeconds;
    return MovieEdits::editedSeconds(moov, trackID).value_or(statedSeconds);
}

bool overwrite(const std::filesystem::path& path, std::uint64_t offset,
               const std::vector<std::uint8_t>& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    return file.seekp(static_cast<std::streamoff>(offset)) &&
           file.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size())) &&
           file.flush();
}

}  // namespace veltrin::MovieBox
