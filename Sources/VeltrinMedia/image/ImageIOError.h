#pragma once

namespace veltrin::ImageIOError {

// The sentences the image layer throws as VeltrinError; callers may replace them by a refusal
// of their own.
inline constexpr const char* undecodable =
    "This file is not a supported image, or its image data could not be decoded.";
inline constexpr const char* encodingFailed = "Image encoding failed.";
inline constexpr const char* colours = "Could not read this image's colors.";
inline constexpr const char* allocation = "Could not allocate the image buffer.";

}  // namespace veltrin::ImageIOError
