/*
 * Loads a PDF with qpdf, swaps eligible image streams for JPEG in memory and writes the result to
 * a temporary neighbour of the output. The entry point drives replaceImages, which lets
 * plainImageComponents judge each stream and hands the accepted ones to replaceByJPEG. The swaps
 * live only in the QPDF object until the writer serialises it, so they have to be done before the
 * writer runs. The map of digests is returned only once the finished file has been renamed into
 * place.
 */
#include "VeltrinMedia/pdf/PDFLossyWriter.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinPlatform/files/QuietRemoval.h"

namespace veltrin {
namespace {

constexpr const char* unwritable = "Could not write a smaller copy of the PDF.";

// Components of a colour space JPEG carries as it is, 0 for any other.
int componentsOf(QPDFObjectHandle space) {
    if (space.isNameAndEquals("/DeviceGray"))
        return 1;
    if (space.isNameAndEquals("/DeviceRGB"))
        return 3;
    if (!space.isArray() || space.getArrayNItems() != 2 ||
        !space.getArrayItem(0).isNameAndEquals("/ICCBased"))
        return 0;
    // The profile stream's own /N decides: a four-component CMYK profile gives 0 and its image is
    // left alone.
    auto profile = space.getArrayItem(1);
    if (!profile.isStream())
        return 0;
    auto n = profile.getDict().getKey("/N");
    return n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3)
               ? static_cast<int>(n.getIntValue())
               : 0;
}

bool isLosslessFilter(QPDFObjectHandle filter) {
    static const std::set<std::string> names{"/FlateDecode",     "/Fl", "/LZWDecode", "/LZW",
                                             "/RunLengthDecode", "/RL"};
    return filter.isName() && names.count(filter.getName()) == 1;
}

// A single other filter in the chain rules the image out: [/FlateDecode /DCTDecode] already holds
// lossy data, and encoding it again would lose more. No filter, or an empty array, means raw
// samples and passes.
bool storedLosslessly(QPDFObjectHandle dictionary) {
    auto filter = dictionary.getKey("/Filter");
    if (filter.isNull())
        return true;
    if (!filter.isArray())
        return isLosslessFilter(filter);
    for (auto& item : filter.getArrayAsVector()) {
        if (!isLosslessFilter(item))
            return false;
    }
    return true;
}

// The upper bound also keeps the later casts of width and height to int from losing anything.
bool positive(QPDFObjectHandle value) {
    return value.isInteger() && value.getIntValue() > 0 && value.getIntValue() <= 40'000;
}

// The components of an image the rewrite may store as JPEG, 0 for every other stream.
int plainImageComponents(QPDFObjectHandle stream) {
    auto dictionary = stream.getDict();
    if (!dictionary.getKey("/Subtype").isNameAndEquals("/Image") ||
        !positive(dictionary.getKey("/Width")) || !positive(dictionary.getKey("/Height")))
        return 0;
    // Mere presence is enough to exclude here: a /Decode array that spells out the default, or
    // /ImageMask false, also leaves the image as it is.
    auto bits = dictionary.getKey("/BitsPerComponent");
    // A colour-key mask names exact colours that JPEG would not keep.
    if (!bits.isInteger() || bits.getIntValue() != 8 || dictionary.hasKey("/Decode") ||
        dictionary.getKey("/ImageMask").isBool() || dictionary.getKey("/Mask").isArray() ||
        !storedLosslessly(dictionary))
        return 0;
    return componentsOf(dictionary.getKey("/ColorSpace"));
}

// The size before decoding, since the JPEG has to beat the compressed data and not the pixels. The
// raw data is fetched only when /Length is no integer.
std::int64_t storedBytes(QPDFObjectHandle stream) {
    auto length = stream.getDict().getKey("/Length");
    if (length.isInteger())
        return length.getIntValue();
    return static_cast<std::int64_t>(stream.getRawStreamData()->getSize());
}

// Replaces the image's data by JPEG when that is smaller, giving the JPEG's digest; nothing
// when it stays as it is.
std::optional<std::string> replaceByJPEG(QPDFObjectHandle stream, int components) {
    auto dictionary = stream.getDict();
    const auto width = static_cast<int>(dictionary.getKey("/Width").getIntValue());
    const auto height = static_cast<int>(dictionary.getKey("/Height").getIntValue());
    // Throws when the filters cannot be undone at this level; replaceImages catches that and moves
    // on to the next image.
    const auto data = stream.getStreamData(qpdf_dl_generalized);
    auto pixels = PixelBuffer::make(width, height, components, 1);
    // With fewer bytes than the raster needs, the copy below would read past the end of the data.
    // Surplus bytes are ignored.
    if (data->getSize() < pixels.bytes.size())
        return std::nullopt;
    std::copy_n(data->getBuffer(), pixels.bytes.size(), pixels.bytes.begin());
    auto jpeg = JPEGEncoder::encode(pixels, PDFLossyWriter::quality);
    // A tie keeps the lossless data: 52,000 bytes of JPEG do not replace 52,000 stored bytes. The
    // stored size must be read before the replacement changes it.
    if (static_cast<std::int64_t>(jpeg.size()) >= storedBytes(stream))
        return std::nullopt;
    // The null clears the old decode parameters, such as a Flate predictor, which do not belong to
    // the new filter. Size and colour space stay valid because the JPEG has the same dimensions
    // and components.
    stream.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                             QPDFObjectHandle::newNull());
    return sha256Hex({reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()});
}

// A new file only its owner may read, opened for writing; throws when it cannot be made.
FILE* privateFile(const std::filesystem::path& path) {
    // O_EXCL below refuses an existing file, so a leftover of an interrupted run has to go first.
    removeQuietly(path);
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        // Until fdopen succeeds nothing else owns the descriptor; afterwards closing the FILE
        // closes it too.
        if (descriptor >= 0)
            ::close(descriptor);
        throw std::runtime_error("cannot create " + path.string());
    }
    return file;
}

PDFSemanticGraph::Replacements replaceImages(QPDF& pdf) {
    PDFSemanticGraph::Replacements replaced;
    // The handles refer to the document's own objects, so a replacement through one changes `pdf`.
    // An image shared by several pages is one object and is encoded once.
    for (auto& object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        const auto components = plainImageComponents(object);
        try {
            if (components <= 0)
                continue;
            // Object 12 of generation 0 is entered as "12 0 R".
            if (auto digest = replaceByJPEG(object, components))
                replaced[object.getObjGen().unparse(' ') + " R"] = {std::move(*digest)};
        } catch (const std::exception&) {
            // Data that does not decode stays as it was stored.
        }
    }
    return replaced;
}

}  // namespace

namespace PDFLossyWriter {

PDFSemanticGraph::Replacements write(const std::filesystem::path& input,
                                     const std::filesystem::path& output) {
    // Being in the output's directory, the partial file can be renamed without crossing file
    // systems, and `output` never shows a half-written PDF.
    const auto partial = std::filesystem::path(output.string() + ".partial");
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(input.c_str());
        const auto replaced = replaceImages(pdf);
        QPDFWriter writer(pdf);
        // The final true hands the FILE to qpdf, which closes it when writing ends, before the
        // rename.
        writer.setOutputFile(partial.c_str(), privateFile(partial), true);
        // Derives the document ID from the content instead of the time and file name, so equal
        // input gives an equal ID.
        writer.setDeterministicID(true);
        writer.write();
        std::filesystem::rename(partial, output);
        return replaced;
    } catch (const std::exception&) {
        // Reached from a failure at any step, including before the partial file exists. The cause
        // is replaced by the one general message.
        removeQuietly(partial);
        throw VeltrinError(FailureKind::internal, unwritable);
    }
}

}  // namespace PDFLossyWriter

}  // namespace veltrin
