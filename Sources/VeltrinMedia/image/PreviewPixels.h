#pragma once

#include <filesystem>

#include "VeltrinCore/preview/Rect.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::PreviewPixels {

// What the comparison shows of an image file: upright pixels in sRGB, so an original in a wide
// gamut or in gray and its sRGB copy differ on screen only where their pixels do. Every
// function reads the file again and keeps nothing; each throws VeltrinError (or SystemError)
// when the file cannot be read or decoded, or when its header states a size beyond its
// format's ceilings, which is checked before any pixel is decoded. Safe from any thread.

// The stored size and the EXIF orientation (1–8; anything else reads as 1) of a file's first
// image, from its header.
struct StoredImage {
    Size size;
    int orientation = 1;
};
StoredImage header(const std::filesystem::path& file);

// The first image's properties, read from the header of an opened file, when the size it states
// is within its format's ceilings; throws otherwise. What a decode must ask first.
ImageProperties checkedProperties(const ImageSource& source);

// The first image upright, reduced so its long edge is at most `longEdge`.
PixelBuffer thumbnail(const std::filesystem::path& file, int longEdge);

// The upright pixels of `region`, a rectangle of the upright image, made whole and cut to the
// image; only the stored pixels it covers are decoded where the codec allows.
PixelBuffer uprightRegion(const std::filesystem::path& file, const Rect& region);

}  // namespace veltrin::PreviewPixels
