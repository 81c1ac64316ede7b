/*
 * Tells a file's type by its content alone. identify tries the fixed signatures first and leaves
 * whatever matches none of them to the brands of an ISO media box, which typeOfBrands ranks.
 * isOtherImageFormat is a separate test for formats that identify does not name. Both compare
 * through startsWith, which treats a head too short for a signature as no match.
 */
#include "VeltrinMedia/image/ImageType.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "VeltrinCore/containers/BoxReader.h"

namespace veltrin::ImageType {

namespace {

// The length is passed because signatures such as "II*\0" contain a zero byte, where a string
// comparison would stop.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char* text,
                std::size_t length) {
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

// Brands that name the coding (AVIF, HEVC) win over the generic HEIF brands wherever they
// stand, so a file branded "mif1" first and "avif" second is an AVIF.
std::optional<std::string> typeOfBrands(const std::vector<std::string>& brands) {
    static const std::map<std::string, std::string> specific = {
        {"avif", avif}, {"avis", avif}, {"heic", heic},
        {"heix", heic}, {"hevc", heic}, {"hevx", heic},
    };
    for (const auto& brand : brands)
        if (auto found = specific.find(brand); found != specific.end())
            return found->second;
    for (const auto& brand : brands)
        if (brand == "mif1" || brand == "msf1")
            return std::string(heif);
    return std::nullopt;
}

std::optional<std::string> identifyByBrands(std::span<const std::uint8_t> head) {
    BoxReader reader(head);
    auto ftyp = reader.box(0, reader.size());
    auto major = ftyp ? reader.fourCC(ftyp->payload) : std::nullopt;
    if (!major || ftyp->type != "ftyp")
        return std::nullopt;
    std::vector<std::string> brands{*major};
    std::int64_t end = std::min(ftyp->end, reader.size());
    // The compatible brands start after the major brand and the four-byte minor version: with the
    // payload at 8, they stand at 16, 20 and so on. An incomplete brand at the end is ignored.
    for (std::int64_t at = ftyp->payload + 8; at + 4 <= end; at += 4)
        brands.push_back(*reader.fourCC(at));
    return typeOfBrands(brands);
}

}  // namespace

std::optional<std::string> identify(std::span<const std::uint8_t> head) {
    if (startsWith(head, 0, "\x89PNG\r\n\x1a\n", 8))
        return png;
    if (startsWith(head, 0, "\xff\xd8\xff", 3))
        return jpeg;
    // Bytes 4 to 7 hold the RIFF chunk's size, which differs from file to file, so they are not
    // compared.
    if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4))
        return webp;
    return identifyByBrands(head);
}

bool isOtherImageFormat(std::span<const std::uint8_t> head) {
    if (startsWith(head, 0, "GIF87a", 6) || startsWith(head, 0, "GIF89a", 6) ||
        startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4))
        return true;
    // "BM" alone starts too many texts; a bitmap's info header names one of its known sizes.
    static constexpr std::uint8_t bitmapInfoSizes[] = {12, 40, 52, 56, 108, 124};
    // The info header follows the 14-byte file header and begins with its own size in
    // little-endian order, so 40 reads as 40, 0, 0, 0. The known sizes all fit in the first byte,
    // hence the three zeros.
    if (startsWith(head, 0, "BM", 2) && head.size() >= 18 && head[15] == 0 && head[16] == 0 &&
        head[17] == 0 && std::ranges::find(bitmapInfoSizes, head[14]) != std::end(bitmapInfoSizes))
        return true;
    const std::string_view text(reinterpret_cast<const char*>(head.data()),
                                std::min<std::size_t>(head.size(), 1024));
    // The argument is a set of single bytes, so a byte order mark and white space are skipped in
    // any order.
    const auto start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return start != std::string_view::npos && text[start] == '<' &&
           text.find("<svg") != std::string_view::npos;
}

}  // namespace veltrin::ImageType
