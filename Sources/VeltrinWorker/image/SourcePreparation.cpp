#include "VeltrinWorker/image/SourcePreparation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/containers/UprightJPEG.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/colour/DitheredSRGB.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinMedia/image/Orientation.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/files/AtomicFile.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin::SourcePreparation {

namespace {

const char* const outputValidationFailed = "Output image validation failed.";
const char* const uprightNotStaged = "Could not stage the upright image.";
const char* const decodedJPEGNotStaged = "Could not stage the decoded JPEG.";

// Conversions run in bands of about a million pixels, so no second full-size copy is needed.
constexpr std::int64_t bandPixels = 1 << 20;

// Pixels someone else owns, with the colours they are painted in.
struct Pixels {
    std::span<const std::uint8_t> rgba;
    int width;
    int height;
    const ImageProperties& colours;
};

// A temporary decode file goes as soon as it has served; failing to delete it fails nothing.
class Temporary {
  public:
    explicit Temporary(std::filesystem::path file) : file_(std::move(file)) {}
    ~Temporary() {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool isTurned(int orientation) {
    return orientation >= 2 && orientation <= 8;
}

// The working copy stays private whichever tool wrote its replacement.
void replaceWorkingCopy(const JobContext& job, const std::filesystem::path& replacement) {
    std::filesystem::permissions(
        replacement, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::rename(replacement, job.input());
}

PreparedSource restaged(const JobContext& job) {
    return {PreparedSource::Kind::restaged, decodedNow(job.input()), {}};
}

// The decoder's output painted in the source's colour space, when both have the same model:
// the reference decoders drop or rewrite the embedded profile.
DecodedImage inSourceColours(DecodedImage decoded, const DecodedImage& image) {
    if (image.colourSpace() && decoded.properties.model == image.properties.model) {
        decoded.properties.iccProfile = image.properties.iccProfile;
        decoded.properties.profileName = image.properties.profileName;
    }
    return decoded;
}

// Channels 0..count-1 of each RGBA pixel, with alpha moved next to gray for two channels.
PixelBuffer selected(std::span<const std::uint8_t> rgba, int width, int height, int count) {
    auto result = PixelBuffer::make(width, height, count, 1);
    const std::array<std::size_t, 4> picks = count == 2 ? std::array<std::size_t, 4>{0, 3, 0, 0}
                                                        : std::array<std::size_t, 4>{0, 1, 2, 3};
    std::uint8_t* to = result.bytes.data();
    for (std::size_t at = 0; at < rgba.size(); at += 4)
        for (int c = 0; c < count; ++c)
            *to++ = rgba[at + picks[static_cast<std::size_t>(c)]];
    return result;
}

PixelBuffer convertedToSRGB(const Pixels& pixels, const ColourProfile& space) {
    auto result = PixelBuffer::make(pixels.width, pixels.height, 4, 1);
    const int bandRows =
        static_cast<int>(std::max<std::int64_t>(1, bandPixels / std::max(pixels.width, 1)));
    const std::size_t rowBytes = std::size_t(pixels.width) * 4;
    for (int firstRow = 0; firstRow < pixels.height; firstRow += bandRows) {
        int rows = std::min(bandRows, pixels.height - firstRow);
        auto band = PixelBuffer::make(pixels.width, rows, 4, 1);
        std::memcpy(band.bytes.data(), pixels.rgba.data() + rowBytes * std::size_t(firstRow),
                    band.bytes.size());
        auto converted = ColourConversion::toSRGB(band, space, 1);
        std::memcpy(result.row(firstRow), converted.bytes.data(), converted.bytes.size());
    }
    return result;
}

// The dither makes every pixel opaque; a transparent source keeps its own alpha.
PixelBuffer dithered(const Pixels& pixels, const ColourProfile& space) {
    auto result = ditheredSRGB(pixels.rgba, pixels.width, pixels.height, space);
    if (pixels.colours.hasAlpha) {
        for (std::size_t at = 3; at < result.bytes.size(); at += 4)
            result.bytes[at] = pixels.rgba[at];
    }
    return result;
}

// The pixels in the target colours with `channels` channels, before turning.
PixelBuffer staged(const Pixels& pixels, bool toSRGB, const SourceColour& colour, bool dither,
                   int channels) {
    auto space = ColourProfile::fromICC(pixels.colours.iccProfile);
    if (!toSRGB || !space)
        return selected(pixels.rgba, pixels.width, pixels.height, channels);
    try {
        auto converted = dither ? dithered(pixels, *space) : convertedToSRGB(pixels, *space);
        return channels == 4 ? std::move(converted)
                             : selected(converted.bytes, pixels.width, pixels.height, channels);
    } catch (const VeltrinError& error) {
        if (error.kind() == FailureKind::noMemory)
            throw;
        if (colour.converts())
            throw VeltrinError(FailureKind::refusal,
                               Refusals::profileNotConvertible(*colour.conversionName));
        throw VeltrinError(FailureKind::internal, ImageIOError::colours);
    }
}

struct EncodedPNG {
    std::string bytes;
    int width;
    int height;
};

// The upright pixels as PNG bytes; every pixel buffer is gone when this returns, so a large
// image is not held twice while it is read back.
EncodedPNG encodedUpright(const Pixels& pixels, int orientation, bool toSRGB,
                          const SourceColour& colour,
                          const std::optional<std::filesystem::path>& pixmap) {
    const bool transparent = pixels.colours.hasAlpha;
    // A pixmap always holds RGB, so a gray image with one is staged as RGB too.
    const bool monochrome = !toSRGB && pixels.colours.model == ColourModel::gray && !pixmap;
    const int channels = monochrome ? (transparent ? 2 : 1) : (transparent || pixmap ? 4 : 3);
    auto turned = staged(pixels, toSRGB, colour, pixmap.has_value(), channels);
    if (isTurned(orientation))
        turned = Orientation::upright(turned, orientation);
    if (pixmap) {
        PPMFile::write(turned.bytes, turned.width, turned.height, *pixmap);
        if (!transparent)
            turned = selected(turned.bytes, turned.width, turned.height, 3);
    }
    try {
        return {PNGWriter::encode(turned, toSRGB ? std::string() : pixels.colours.iccProfile,
                                  PNGWriter::Compression::fast),
                turned.width, turned.height};
    } catch (const VeltrinError&) {
        throw VeltrinError(FailureKind::internal, uprightNotStaged);
    }
}

// Writes "prepared.png" and reads it back as the reference.
PreparedSource writtenAndReadBack(const JobContext& job, EncodedPNG encoded) {
    const auto png = job.scratch() / "prepared.png";
    writeAtomically(png, encoded.bytes);
    std::string().swap(encoded.bytes);
    auto image = decodedNow(png);
    if (image.pixels.width != encoded.width || image.pixels.height != encoded.height)
        throw VeltrinError(FailureKind::internal, uprightNotStaged);
    return {PreparedSource::Kind::decoded, std::move(image), png};
}

// djpeg's RGB pixels of the working copy, upright, in sRGB when `colour` converts, as PNG bytes;
// the pixels also go to "jpeg-source.ppm". The decode file and its mapping are gone on return.
EncodedPNG encodedJPEG(const JobContext& job, const DecodedImage& image, int orientation,
                       const SourceColour& colour) {
    Temporary decoded(job.scratch() / "prepare-djpeg.ppm");
    const auto ending =
        job.tools().tool("djpeg", {"-rgb", "-icc", (job.scratch() / "jpeg-source.icc").string(),
                                   "-outfile", decoded.file().string(), job.input().string()});
    if (!ending.succeeded())
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("JPEG"));
    const int width = image.properties.width;
    const int height = image.properties.height;
    auto rgb = PPMFile::read(decoded.file(), width, height);
    // djpeg wrote RGB in the JPEG's own colours; they count as sRGB unless they are converted.
    ImageProperties colours = image.properties;
    colours.model = ColourModel::rgb;
    colours.hasAlpha = false;
    if (!colour.converts()) {
        colours.iccProfile.clear();
        colours.profileName.clear();
    } else if (!image.colourSpace()) {
        throw VeltrinError(FailureKind::internal, decodedJPEGNotStaged);
    }
    return encodedUpright({rgb.pixels(), width, height, colours}, orientation, colour.converts(),
                          colour, job.scratch() / "jpeg-source.ppm");
}

PreparedSource decodedJPEG(const JobContext& job, const DecodedImage& image, int orientation,
                           const SourceColour& colour) {
    auto prepared = writtenAndReadBack(job, encodedJPEG(job, image, orientation, colour));
    if (colour.converts())
        writeAtomically(job.scratch() / "jpeg-source.icc", ColourProfile::sRGB().iccData());
    return prepared;
}

// A reference decoder's PNG `output` of the working copy, in memory; the file goes at once.
DecodedImage decodedBy(const JobContext& job, const std::string& tool,
                       const std::vector<std::string>& arguments,
                       const std::filesystem::path& output, const char* format,
                       const DecodedImage& image) {
    Temporary png(output);
    if (!job.tools().tool(tool, arguments).succeeded())
        throw VeltrinError(FailureKind::damaged, Refusals::damaged(format));
    return inSourceColours(decodedNow(png.file()), image);
}

ImageSource readable(const std::filesystem::path& file) {
    try {
        return ImageSource::open(file);
    } catch (const SystemError&) {
        throw VeltrinError(FailureKind::refusal, Refusals::unreadableImage);
    }
}

}  // namespace

ImageSource source(const std::filesystem::path& file) {
    auto opened = readable(file);
    if (!opened.typeIdentifier() || opened.imageCount() < 1)
        throw VeltrinError(FailureKind::refusal, Refusals::unreadableImage);
    if (opened.imageCount() > 1)
        throw VeltrinError(FailureKind::refusal, Refusals::animatedImage);
    return opened;
}

DecodedImage decodedNow(const std::filesystem::path& file) {
    auto opened = source(file);
    try {
        return DecodedImage::firstOf(opened);
    } catch (const VeltrinError&) {
        throw VeltrinError(FailureKind::internal, outputValidationFailed);
    }
}

std::optional<PreparedSource> prepare(const JobContext& job, ImageFormat format,
                                      const DecodedImage& image, int orientation,
                                      const SourceColour& colour, bool turnJPEGLosslessly) {
    if (!colour.converts() && !isTurned(orientation))
        return std::nullopt;
    if (format == ImageFormat::jpeg && !colour.converts() && turnJPEGLosslessly) {
        if (auto rotated = losslesslyRotatedJPEG(job, orientation)) {
            replaceWorkingCopy(job, *rotated);
            return restaged(job);
        }
    }
    const bool toSRGB = colour.converts();
    switch (format) {
        case ImageFormat::jpeg:
            return decodedJPEG(job, image, orientation, colour);
        case ImageFormat::webp: {
            auto png = job.scratch() / "prepare-dwebp.png";
            auto decoded = decodedBy(job, "dwebp", {job.input().string(), "-o", png.string()}, png,
                                     "WebP", image);
            return uprightPNG(job, decoded, orientation, toSRGB, colour);
        }
        case ImageFormat::avif: {
            // avifdec's output is taken as upright.
            auto png = job.scratch() / "prepare-avifdec.png";
            auto decoded =
                decodedBy(job, "avifdec", {"--depth", "8", job.input().string(), png.string()}, png,
                          "AVIF", image);
            return uprightPNG(job, decoded, 1, toSRGB, colour);
        }
        case ImageFormat::heic:
            return uprightPNG(job, image, orientation, toSRGB, colour);
        case ImageFormat::png:
            break;
    }
    // From here on the PNG's working copy is itself the upright sRGB reference.
    replaceWorkingCopy(job, uprightPNG(job, image, orientation, toSRGB, colour).file);
    return restaged(job);
}

PreparedSource uprightPNG(const JobContext& job, const DecodedImage& image, int orientation,
                          bool toSRGB, const SourceColour& colour,
                          const std::optional<std::filesystem::path>& pixmap) {
    const Pixels pixels{image.pixels.bytes, image.pixels.width, image.pixels.height,
                        image.properties};
    return writtenAndReadBack(job, encodedUpright(pixels, orientation, toSRGB, colour, pixmap));
}

std::optional<std::filesystem::path> losslesslyRotatedJPEG(const JobContext& job, int orientation) {
    static const std::array<std::vector<std::string>, 9> transforms = {{
        {},
        {},
        {"-flip", "horizontal"},
        {"-rotate", "180"},
        {"-flip", "vertical"},
        {"-transpose"},
        {"-rotate", "90"},
        {"-transverse"},
        {"-rotate", "270"},
    }};
    if (!isTurned(orientation))
        return std::nullopt;
    const auto rotated = job.scratch() / "rotated-source.jpg";
    auto arguments = transforms[static_cast<std::size_t>(orientation)];
    // A camera's EXIF (date, exposure, place) is the user's and stays with the turned copy.
    arguments.insert(arguments.end(), {"-copy", "all", "-perfect", "-outfile", rotated.string(),
                                       job.input().string()});
    if (job.tools().tool("jpegtran", arguments).succeeded()) {
        const auto bytes = contentsOf(rotated);
        const auto upright =
            bytes ? UprightJPEG::withUprightMetadata(bytesOf(*bytes)) : std::nullopt;
        if (upright) {
            writeAtomically(rotated,
                            {reinterpret_cast<const char*>(upright->data()), upright->size()});
            return rotated;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(rotated, ignored);
    return std::nullopt;
}

}  // namespace veltrin::SourcePreparation
