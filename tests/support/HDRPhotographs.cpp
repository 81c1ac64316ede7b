#include "HDRPhotographs.h"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

#include "BoxBuilder.h"
#include "VeltrinCore/containers/BoxReader.h"
#include "VeltrinMedia/heif/HeifOwned.h"

namespace veltrin::testing {

namespace {

// ---- EXIF ----

constexpr int longType = 4, undefinedType = 7, signedRationalType = 10;

Bytes signedRational(double value) {
    constexpr long long millionths = 1'000'000;
    long long numerator = std::llround(value * millionths);
    if (!std::isfinite(value) || std::llabs(numerator) > INT_MAX)
        throw std::invalid_argument("A maker note value does not fit a signed rational.");
    long long common = std::gcd(numerator, millionths);
    auto stored = static_cast<std::int32_t>(numerator / common);
    return concat({bigEndian(static_cast<std::uint32_t>(stored), 4),
                   bigEndian(static_cast<std::uint64_t>(millionths / common), 4)});
}

Bytes ifdEntry(int tag, int type, std::size_t count, std::size_t value) {
    return concat({bigEndian(static_cast<std::uint64_t>(tag), 2),
                   bigEndian(static_cast<std::uint64_t>(type), 2), bigEndian(count, 4),
                   bigEndian(value, 4)});
}

// An IFD with its entries (in tag order) and no next IFD: 2 + 12 per entry + 4 bytes.
Bytes ifd(std::initializer_list<Bytes> entries) {
    Bytes all = bigEndian(entries.size(), 2);
    for (const auto& entry : entries)
        all.insert(all.end(), entry.begin(), entry.end());
    return concat({all, bigEndian(0, 4)});
}

// Offsets inside the maker note count from its first byte, not from the TIFF header.
Bytes appleMakerNote(double tag33, double tag48) {
    auto header = concat({fourCC(std::string("Apple iOS", 10)), bigEndian(1, 2), fourCC("MM")});
    std::size_t values = header.size() + 2 + 2 * 12 + 4;
    return concat({header,
                   ifd({ifdEntry(0x0021, signedRationalType, 1, values),
                        ifdEntry(0x0030, signedRationalType, 1, values + 8)}),
                   signedRational(tag33), signedRational(tag48)});
}

// ---- Encoding ----

void require(heif_error error) {
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string("libheif: ") + error.message);
}

heif_error append(heif_context*, const void* data, size_t size, void* userdata) {
    auto* bytes = static_cast<Bytes*>(userdata);
    auto* first = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), first, first + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Gray pixels become a monochrome image, the rest interleaved RGB(A).
HeifOwned<heif_image> heifImageOf(const PixelBuffer& pixels) {
    bool gray = pixels.channels == 1;
    auto chroma = gray                   ? heif_chroma_monochrome
                  : pixels.channels == 4 ? heif_chroma_interleaved_RGBA
                                         : heif_chroma_interleaved_RGB;
    auto channel = gray ? heif_channel_Y : heif_channel_interleaved;
    heif_image* created = nullptr;
    require(heif_image_create(pixels.width, pixels.height,
                              gray ? heif_colorspace_monochrome : heif_colorspace_RGB, chroma,
                              &created));
    HeifOwned<heif_image> image(created);
    require(heif_image_add_plane(image.get(), channel, pixels.width, pixels.height, 8));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), channel, &stride);
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, pixels.row(y),
                    pixels.rowBytes());
    return image;
}

HeifOwned<heif_image_handle> encode(heif_context* context, heif_encoder* encoder,
                                    const PixelBuffer& pixels, int orientation) {
    auto image = heifImageOf(pixels);
    HeifOwned<heif_encoding_options> options(heif_encoding_options_alloc());
    // libheif only records the orientation as properties; the stored pixels stay as given.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* handle = nullptr;
    require(heif_context_encode_image(context, image.get(), encoder, options.get(), &handle));
    return HeifOwned<heif_image_handle>(handle);
}

// A HEIC as libheif writes it, with both images still top-level and unrelated.
struct Encoded {
    Bytes file;
    heif_item_id primary = 0;
    heif_item_id gainMap = 0;
};

// While encoding, libheif counts the alpha images it makes as top-level too; read back, the
// file has the primary and the gain map only.
heif_item_id otherTopLevelImage(const Bytes& file, heif_item_id primary) {
    HeifOwned<heif_context> context(heif_context_alloc());
    require(heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(),
                                                       nullptr));
    std::vector<heif_item_id> images(2);
    if (heif_context_get_list_of_top_level_image_IDs(context.get(), images.data(), 2) != 2)
        throw std::runtime_error("libheif did not write the two images asked for.");
    return images[0] == primary ? images[1] : images[0];
}

Encoded encodeSeparately(const PixelBuffer& photo, const PixelBuffer& gainMap,
                         std::span<const std::uint8_t> exif, int orientation) {
    HeifOwned<heif_context> context(heif_context_alloc());
    heif_encoder* found = nullptr;
    require(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &found));
    HeifOwned<heif_encoder> encoder(found);
    require(heif_encoder_set_lossy_quality(encoder.get(), 90));
    auto primary = encode(context.get(), encoder.get(), photo, orientation);
    encode(context.get(), encoder.get(), gainMap, 1);
    require(heif_context_set_primary_image(context.get(), primary.get()));
    if (!exif.empty())
        require(heif_context_add_exif_metadata(context.get(), primary.get(), exif.data(),
                                               static_cast<int>(exif.size())));
    Encoded encoded;
    require(heif_context_get_primary_image_ID(context.get(), &encoded.primary));
    heif_writer writer{1, append};
    require(heif_context_write(context.get(), &writer, &encoded.file));
    encoded.gainMap = otherTopLevelImage(encoded.file, encoded.primary);
    return encoded;
}

// ---- Rewriting the meta box ----

void unreadable() {
    throw std::runtime_error("libheif wrote a HEIC whose boxes this fixture cannot rewrite.");
}

// A box as its type and its payload (the bytes after its 8-byte header).
struct Box {
    std::string type;
    Bytes payload;
};

std::vector<Box> boxesIn(std::span<const std::uint8_t> bytes) {
    BoxReader reader(bytes);
    std::vector<Box> boxes;
    for (std::int64_t at = 0; at < reader.size();) {
        auto found = reader.box(at, reader.size());
        if (!found || found->payload - found->start != 8)
            unreadable();
        boxes.push_back(
            {found->type, Bytes(bytes.begin() + found->payload, bytes.begin() + found->end)});
        at = found->end;
    }
    return boxes;
}

Bytes bytesOf(const std::vector<Box>& boxes) {
    Bytes all;
    for (const auto& each : boxes) {
        auto whole = box(each.type, each.payload);
        all.insert(all.end(), whole.begin(), whole.end());
    }
    return all;
}

std::vector<Box>::iterator find(std::vector<Box>& boxes, const std::string& type) {
    return std::find_if(boxes.begin(), boxes.end(),
                        [&](const Box& each) { return each.type == type; });
}

Box& only(std::vector<Box>& boxes, const std::string& type) {
    auto found = find(boxes, type);
    if (found == boxes.end())
        unreadable();
    return *found;
}

// Reads big-endian fields one after another, remembering where each started.
class Fields {
  public:
    explicit Fields(std::span<const std::uint8_t> bytes) : reader_(bytes) {}
    std::int64_t at() const { return at_; }
    std::uint64_t read(int size) {
        auto value = reader_.uint(at_, size);
        if (!value)
            unreadable();
        at_ += size;
        return *value;
    }

  private:
    BoxReader reader_;
    std::int64_t at_ = 0;
};

void put(Bytes& bytes, std::int64_t at, std::uint64_t value, int size) {
    if (size < 8 && (value >> (8 * size)) != 0)
        unreadable();
    auto field = bigEndian(value, size);
    std::copy(field.begin(), field.end(), bytes.begin() + at);
}

// Moves every location in this file that "iloc" gives by `delta` bytes: the base offset when
// the item has one, its extents' offsets otherwise.
void shiftLocations(Bytes& iloc, std::int64_t delta) {
    Fields in(iloc);
    auto version = in.read(1);
    in.read(3);
    auto sizes = in.read(1), moreSizes = in.read(1);
    int offsetSize = static_cast<int>(sizes >> 4), lengthSize = static_cast<int>(sizes & 15);
    int baseSize = static_cast<int>(moreSizes >> 4);
    int indexSize = version >= 1 ? static_cast<int>(moreSizes & 15) : 0;
    int idSize = version < 2 ? 2 : 4;
    auto items = in.read(idSize);
    for (std::uint64_t item = 0; item < items; ++item) {
        in.read(idSize);
        auto method = version >= 1 ? in.read(2) & 15 : 0;
        auto dataReference = in.read(2);
        bool inThisFile = method == 0 && dataReference == 0;
        if (inThisFile && baseSize == 0 && offsetSize == 0)
            unreadable();
        auto baseAt = in.at();
        auto base = in.read(baseSize);
        if (inThisFile && baseSize > 0)
            put(iloc, baseAt, base + static_cast<std::uint64_t>(delta), baseSize);
        auto extents = in.read(2);
        for (std::uint64_t extent = 0; extent < extents; ++extent) {
            in.read(indexSize);
            auto offsetAt = in.at();
            auto offset = in.read(offsetSize);
            if (inThisFile && baseSize == 0)
                put(iloc, offsetAt, offset + static_cast<std::uint64_t>(delta), offsetSize);
            in.read(lengthSize);
        }
    }
}

// One property of an item in "ipma": its 1-based index in "ipco" and whether a reader must
// understand it.
struct Association {
    std::uint64_t index = 0;
    bool essential = false;
};

struct ItemAssociations {
    std::uint64_t item = 0;
    std::vector<Association> associations;
};

std::vector<ItemAssociations> associationsIn(const Bytes& ipma) {
    Fields in(ipma);
    int idSize = in.read(1) < 1 ? 2 : 4;
    int indexSize = (in.read(3) & 1) ? 2 : 1;
    std::uint64_t essentialBit = indexSize == 2 ? 0x8000 : 0x80;
    std::vector<ItemAssociations> entries(in.read(4));
    for (auto& entry : entries) {
        entry.item = in.read(idSize);
        for (auto count = in.read(1); count > 0; --count) {
            auto value = in.read(indexSize);
            entry.associations.push_back({value & (essentialBit - 1), (value & essentialBit) != 0});
        }
    }
    return entries;
}

// "ipma" with `added` appended to the properties of `item`, in the same version; indices take
// two bytes when one no longer fits in seven bits.
Bytes withAssociation(const Bytes& ipma, std::uint64_t item, Association added) {
    auto entries = associationsIn(ipma);
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const ItemAssociations& each) { return each.item >= item; });
    if (entry == entries.end() || entry->item != item)
        entry = entries.insert(entry, {item, {}});
    entry->associations.push_back(added);
    auto version = ipma.at(0);
    auto flags = Fields(ipma).read(4) & 0xffffff;
    for (const auto& each : entries)
        for (const auto& association : each.associations)
            flags |= association.index > 0x7f ? 1 : 0;
    int idSize = version < 1 ? 2 : 4, indexSize = (flags & 1) ? 2 : 1;
    std::uint64_t essentialBit = indexSize == 2 ? 0x8000 : 0x80;
    Bytes rewritten = concat({{version}, bigEndian(flags, 3), bigEndian(entries.size(), 4)});
    for (const auto& each : entries) {
        rewritten = concat(
            {rewritten, bigEndian(each.item, idSize), bigEndian(each.associations.size(), 1)});
        for (const auto& association : each.associations)
            rewritten = concat({rewritten, bigEndian(association.index |
                                                         (association.essential ? essentialBit : 0),
                                                     indexSize)});
    }
    return rewritten;
}

// Adds an "auxl" reference from `from` to `to`, making "iref" (ahead of "iprp") when the meta
// box has none.
void addAuxiliaryReference(std::vector<Box>& metaChildren, std::uint64_t from, std::uint64_t to) {
    auto iref = find(metaChildren, "iref");
    if (iref == metaChildren.end())
        iref = metaChildren.insert(find(metaChildren, "iprp"), Box{"iref", {0, 0, 0, 0}});
    int idSize = iref->payload.at(0) == 0 ? 2 : 4;
    iref->payload = concat(
        {iref->payload,
         box("auxl", concat({bigEndian(from, idSize), bigEndian(1, 2), bigEndian(to, idSize)}))});
}

Bytes nulTerminated(std::string_view text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The encoded file with its gain map made an auxiliary image of the primary. The meta box
// grows, so the item data behind it moves and every location pointing there moves with it.
Bytes linked(const Encoded& encoded, std::string_view auxiliaryType) {
    auto top = boxesIn(encoded.file);
    auto meta = find(top, "meta");
    // Only data behind the meta box moves, so the item data must all lie there.
    if (meta == top.end() || meta->payload.size() < 4 || find(top, "mdat") < meta)
        unreadable();
    auto children = boxesIn(std::span(meta->payload).subspan(4));
    auto iprp = boxesIn(only(children, "iprp").payload);
    auto& ipco = only(iprp, "ipco");
    auto auxC = boxesIn(ipco.payload).size() + 1;
    ipco.payload = concat({ipco.payload, fullBox("auxC", 0, nulTerminated(auxiliaryType))});
    auto& ipma = only(iprp, "ipma");
    // Essential, as libheif marks the type of its own alpha images.
    ipma.payload = withAssociation(ipma.payload, encoded.gainMap, {auxC, true});
    only(children, "iprp").payload = bytesOf(iprp);
    addAuxiliaryReference(children, encoded.gainMap, encoded.primary);
    auto grown = static_cast<std::int64_t>(4 + bytesOf(children).size()) -
                 static_cast<std::int64_t>(meta->payload.size());
    shiftLocations(only(children, "iloc").payload, grown);
    meta->payload =
        concat({Bytes(meta->payload.begin(), meta->payload.begin() + 4), bytesOf(children)});
    return bytesOf(top);
}

}  // namespace

std::vector<std::uint8_t> appleMakerNoteEXIF(double tag33, double tag48) {
    auto makerNote = appleMakerNote(tag33, tag48);
    // The TIFF header (8 bytes), IFD0 and the Exif IFD (one entry each, 18 bytes), then the
    // maker note.
    constexpr std::size_t exifIFD = 8 + 18, makerNoteAt = exifIFD + 18;
    return concat({fourCC("MM"), bigEndian(42, 2), bigEndian(8, 4),
                   ifd({ifdEntry(0x8769, longType, 1, exifIFD)}),
                   ifd({ifdEntry(0x927C, undefinedType, makerNote.size(), makerNoteAt)}),
                   makerNote});
}

std::vector<std::uint8_t> hdrHEIC(const PixelBuffer& photo, const PixelBuffer& gainMap,
                                  std::span<const std::uint8_t> exif,
                                  std::string_view auxiliaryType, int orientation) {
    if (photo.bytesPerSample != 1 || (photo.channels != 3 && photo.channels != 4))
        throw std::invalid_argument("The photo must be 8-bit RGB or RGBA.");
    if (gainMap.bytesPerSample != 1 || gainMap.channels != 1)
        throw std::invalid_argument("The gain map must be 8-bit with one channel.");
    if (orientation < 1 || orientation > 8)
        throw std::invalid_argument("An EXIF orientation lies between 1 and 8.");
    return linked(encodeSeparately(photo, gainMap, exif, orientation), auxiliaryType);
}

}  // namespace veltrin::testing
