/*
 * Reads a gain map's headroom and version from XMP text, or its headroom from an Exif maker note,
 * and writes an XMP packet with both values. The XMP side is a text search, not an XML parser:
 * `prefix` finds the name bound to the namespace, then `property` looks for the qualified name.
 * Readers give nothing when a value is absent or out of range.
 */
#include "VeltrinCore/containers/AppleGainMapMetadata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/containers/TIFFBytes.h"

namespace veltrin::AppleGainMapMetadata {

namespace {

constexpr std::uint16_t exifDirectoryTag = 0x8769;
constexpr std::uint16_t makerNoteTag = 0x927C;
// The explicit length keeps the final zero byte in the signature; a bare literal would end before
// it.
constexpr std::string_view makerNoteSignature{"Apple iOS\0", 10};
// Signature, a 2-byte version, then the byte order of the maker note's own directory.
constexpr std::size_t makerNoteOrderAt = 12;
constexpr std::size_t makerNoteDirectoryAt = 14;

std::optional<std::span<const std::uint8_t>> makerNote(std::span<const std::uint8_t> exif) {
    auto tiff = TIFFBytes::exif(exif);
    auto first = tiff ? tiff->firstDirectory() : std::nullopt;
    auto exifDirectory = first ? tiff->entry(*first, exifDirectoryTag) : std::nullopt;
    auto note = exifDirectory ? tiff->entry(exifDirectory->value, makerNoteTag) : std::nullopt;
    const auto bytes = tiff ? tiff->bytes() : std::span<const std::uint8_t>{};
    // The offset is checked first so the subtraction cannot wrap. With 100 bytes, offset 90 and
    // count 20, only 10 remain and the note is refused.
    if (!note || note->value > bytes.size() || bytes.size() - note->value < note->count)
        return std::nullopt;
    return bytes.subspan(note->value, note->count);
}

// The prefix that `xmp` binds to the gain map namespace, with its colon: "HDRGainMap:".
std::optional<std::string> prefix(std::string_view xmp) {
    for (const char quote : {'"', '\''}) {
        // Including the quotes keeps a longer namespace that merely contains this one from
        // matching.
        const std::string value = std::string(1, quote) + std::string(xmpNamespace) + quote;
        for (auto at = xmp.find(value); at != std::string_view::npos;
             at = xmp.find(value, at + 1)) {
            auto head = xmp.substr(0, at);
            // Steps back from the opening quote over "=" and spaces to the attribute name, so
            // xmlns:HDRGainMap="..." yields "HDRGainMap:".
            while (!head.empty() && (head.back() == ' ' || head.back() == '='))
                head.remove_suffix(1);
            const auto blank = head.find_last_of(" \t\r\n");
            const auto name = head.substr(blank == std::string_view::npos ? 0 : blank + 1);
            if (name.starts_with("xmlns:") && name.size() > 6)
                return std::string(name.substr(6)) + ':';
        }
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text of the property `name` as an attribute (name="value") or an element
// (<name>value</name>).
std::optional<std::string_view> property(std::string_view xmp, std::string_view name) {
    const auto bound = prefix(xmp);
    if (!bound)
        return std::nullopt;
    const std::string qualified = *bound + std::string(name);
    for (auto at = xmp.find(qualified); at != std::string_view::npos;
         at = xmp.find(qualified, at + 1)) {
        // Another prefix that merely ends like ours names another property.
        if (at > 0 && std::string_view("< \t\r\n").find(xmp[at - 1]) == std::string_view::npos)
            continue;
        auto rest = xmp.substr(at + qualified.size());
        const auto next = rest.find_first_not_of(" \t\r\n");
        if (next == std::string_view::npos)
            return std::nullopt;
        rest = rest.substr(next);
        // A longer name that starts with ours is followed by neither ">" nor "=", so the search
        // moves on to the next occurrence.
        if (rest.front() == '>') {
            const auto end = rest.find('<');
            if (end != std::string_view::npos)
                return trimmed(rest.substr(1, end - 1));
        } else if (rest.front() == '=') {
            rest = trimmed(rest.substr(1));
            if (rest.empty() || (rest.front() != '"' && rest.front() != '\''))
                continue;
            // The closing quote must match the opening one, so the value may contain the other
            // kind.
            const auto end = rest.find(rest.front(), 1);
            if (end != std::string_view::npos)
                return trimmed(rest.substr(1, end - 1));
        }
    }
    return std::nullopt;
}

std::string number(double value) {
    char text[32];
    // Writes the shortest text that reads back as the same double, in any locale; 32 characters
    // hold any of them.
    auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

}  // namespace

double headroomFromMakerNoteValues(double tag33, double tag48) {
    double stops = 0;
    if (tag33 < 1)
        stops = tag48 <= 0.01 ? -20 * tag48 + 1.8 : -0.101 * tag48 + 1.601;
    else
        stops = tag48 <= 0.01 ? -70 * tag48 + 3.0 : -0.303 * tag48 + 2.303;
    return std::exp2(std::max(stops, 0.0));
}

std::optional<double> headroomFromMakerNote(std::span<const std::uint8_t> exif) {
    auto note = makerNote(exif);
    // The size test comes first so that the comparison cannot read past a short note.
    if (!note || note->size() < makerNoteDirectoryAt ||
        std::memcmp(note->data(), makerNoteSignature.data(), makerNoteSignature.size()) != 0)
        return std::nullopt;
    auto apple = TIFFBytes::ordered(*note, makerNoteOrderAt);
    if (!apple)
        return std::nullopt;
    auto tag33 = apple->rational(makerNoteDirectoryAt, 33);
    auto tag48 = apple->rational(makerNoteDirectoryAt, 48);
    // Both tags are required. A NaN would pass through std::max unchanged and come out as the
    // headroom.
    if (!tag33 || !tag48 || !std::isfinite(*tag33) || !std::isfinite(*tag48))
        return std::nullopt;
    return headroomFromMakerNoteValues(*tag33, *tag48);
}

std::optional<double> headroomFromXMP(std::string_view xmp) {
    auto text = property(xmp, "HDRGainMapHeadroom");
    auto value = text ? parseWholeDecimal(*text) : std::nullopt;
    // parseWholeDecimal accepts "inf" and "nan", so they are refused here; exactly 1 is allowed.
    if (!value || !std::isfinite(*value) || *value < 1)
        return std::nullopt;
    return value;
}

std::optional<double> headroom(std::string_view xmp, std::span<const std::uint8_t> exif) {
    // Tests whether a value is present, so an XMP headroom that was refused also falls back to the
    // maker note.
    if (auto fromXMP = headroomFromXMP(xmp))
        return fromXMP;
    return headroomFromMakerNote(exif);
}

std::optional<std::int64_t> versionFromXMP(std::string_view xmp) {
    auto text = property(xmp, "HDRGainMapVersion");
    // Ten digits always fit in 64 bits, so the conversion below cannot overflow. "4294967295" is
    // the largest version accepted; "4294967296" passes here and is refused by the range test.
    if (!text || text->empty() || text->size() > 10 ||
        text->find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t version = 0;
    std::from_chars(text->data(), text->data() + text->size(), version);
    if (version > 0xFFFFFFFF)
        return std::nullopt;
    return version;
}

// Writes both properties as elements, a form `property` reads back. The values go in as given: a
// version of -1 or a headroom of 0.5 makes a packet whose value the readers here refuse.
std::string xmpPacket(std::int64_t version, double headroom) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\" xmlns:HDRGainMap=\"" +
           std::string(xmpNamespace) +
           "\">\n"
           "   <HDRGainMap:HDRGainMapVersion>" +
           std::to_string(version) +
           "</HDRGainMap:HDRGainMapVersion>\n"
           "   <HDRGainMap:HDRGainMapHeadroom>" +
           number(headroom) +
           "</HDRGainMap:HDRGainMapHeadroom>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

}  // namespace veltrin::AppleGainMapMetadata
