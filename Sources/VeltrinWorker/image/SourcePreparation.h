#pragma once

#include <filesystem>
#include <optional>

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinMedia/colour/SourceColour.h"
#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinMedia/image/ImageSource.h"

namespace veltrin {

class JobContext;

// The upright sRGB reference of an image job, when the source could not serve as it is.
struct PreparedSource {
    enum class Kind {
        // The working copy itself was rewritten (a JPEG turned losslessly, or a PNG replaced by
        // its upright sRGB PNG); `image` is the working copy read again.
        restaged,
        // "prepared.png" in the scratch folder holds the reference; `image` is that file read
        // again.
        decoded,
    };

    Kind kind;
    DecodedImage image;
    std::filesystem::path file;  // "prepared.png"; empty when restaged

    std::optional<std::filesystem::path> png() const {
        return kind == Kind::decoded ? std::optional(file) : std::nullopt;
    }
};

// Turning an image job's source upright and into sRGB before any encoder runs. Everything
// works inside the job's scratch folder on its working copy; tools run through the job's tool
// runner without deadline. Call order in the image flow: source() on the working copy, then
// sourceColour() on its first image, then prepare() with the same image and its orientation.
namespace SourcePreparation {

// Opens an image file without decoding it. Throws the refusal for unreadable images when the
// file cannot be read, has no known type or no image, and the one for animated images when it
// holds several.
ImageSource source(const std::filesystem::path& file);

// Nothing when the image is upright (orientation 1) and needs no colour conversion. Otherwise:
// a JPEG that needs only turning is turned by jpegtran without loss when its size allows and
// `turnJPEGLosslessly` (jpegtran keeps only a JPEG's first image, so one whose gain map must
// survive is decoded instead);
// every other source is decoded by the format's reference decoder (djpeg, dwebp, avifdec; PNG
// and HEIC from `image` itself) into an upright "prepared.png", and a PNG's working copy is
// then replaced by it. A decoded JPEG also leaves its upright pixels in "jpeg-source.ppm" and
// its profile in "jpeg-source.icc" (the sRGB profile once converted). Throws the catalogue's
// sentence when a decoder fails or the colours cannot be converted; when it fails after the
// working copy was replaced, the copy stays replaced.
std::optional<PreparedSource> prepare(const JobContext& job, ImageFormat format,
                                      const DecodedImage& image, int orientation,
                                      const SourceColour& colour, bool turnJPEGLosslessly = true);

// The first image of a file, decoded at once so the file may be deleted right after. Throws
// "Output image validation failed." when it has none.
DecodedImage decodedNow(const std::filesystem::path& file);

// Writes `image` turned upright as "prepared.png" (converted to sRGB when `toSRGB`; a gray
// image that stays gray keeps one or two channels) and reads it back. With `pixmap` the
// upright pixels are also written there as a binary PPM, and a conversion to sRGB is made at
// 16 bits with a deterministic dither. Always answers the decoded case.
PreparedSource uprightPNG(const JobContext& job, const DecodedImage& image, int orientation,
                          bool toSRGB, const SourceColour& colour,
                          const std::optional<std::filesystem::path>& pixmap = std::nullopt);

// Turns the working copy by `orientation` (2–8) with jpegtran's perfect transforms into
// "rotated-source.jpg", keeping its metadata with the EXIF orientation set to 1 and no
// Multi-Picture index (the turned file holds only the primary image). Nothing for any other
// orientation, when jpegtran fails (a size that allows no perfect transform) or when its output
// has marker segments that cannot be read. Throws only when jpegtran
// cannot be found or started.
std::optional<std::filesystem::path> losslesslyRotatedJPEG(const JobContext& job, int orientation);

}  // namespace SourcePreparation

}  // namespace veltrin
