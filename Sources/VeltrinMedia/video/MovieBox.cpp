#include "VeltrinMedia/video/MovieBox.h"

#include <fstream>
#include <utility>

namespace veltrin::MovieBox {

namespace {

constexpr std::uint64_t largestMovieBox = 256ull << 20;

std::uint64_t bigEndian(const unsigned char* bytes, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    return find(path).bytes;
}

Found find(const std::filesystem::path& path) {
    std::error_code error;
    // Opening a FIFO would wait for a writer; only a regular file is opened.
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    std::ifstream file(path, std::ios::binary);
    auto fileSize = std::filesystem::file_size(path, error);
    if (!file || error)
        return {};
    for (std::uint64_t at = 0; at + 8 <= fileSize;) {
        unsigned char header[16];
        if (!file.seekg(static_cast<std::streamoff>(at)) ||
            !file.read(reinterpret_cast<char*>(header), 8))
            return {};
        std::uint64_t size = bigEndian(header, 4);
        if (size == 1) {
            if (!file.read(reinterpret_cast<char*>(header + 8), 8))
                return {};
            size = bigEndian(header + 8, 8);
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < 8 || size > fileSize - at)
            return {};
        if (std::string_view(reinterpret_cast<char*>(header + 4), 4) == "moov") {
            if (size > largestMovieBox)
                return {};
            std::vector<std::uint8_t> box(size);
            if (!file.seekg(static_cast<std::streamoff>(at)) ||
                !file.read(reinterpret_cast<char*>(box.data()), static_cast<std::streamsize>(size)))
                return {};
            return {at, std::move(box)};
        }
        at += size;
    }
    return {};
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
