#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrin {

// heif-dec's command line:
//   heif-dec [--quiet] [-C nn] [--png-compression-level N] INPUT OUTPUT.png
// Options may also be written "--chroma-upsampling nn" and "--option=value".
struct HeifDecArguments {
    std::string input;
    std::string output;
    bool quiet = false;
    // zlib level 0–9; absent means libpng's default.
    std::optional<int> pngCompressionLevel;

    // Throws std::invalid_argument with one sentence for an unknown option, a missing or
    // malformed value, a chroma upsampling other than nearest-neighbour (the only one the
    // decoder performs), an output that is not a .png file, or not exactly two paths.
    static HeifDecArguments parse(const std::vector<std::string>& arguments);
};

}  // namespace veltrin
