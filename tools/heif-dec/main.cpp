// heif-dec: the worker's reference HEIC decoder. Writes the primary image of a HEIF file as an
// 8-bit PNG. Exits 0 only when the whole PNG was written; on failure no output file is left
// and one line starting "heif-dec: error: " goes to standard error. Problems the decoder worked
// around are reported as lines starting "heif-dec: warning: " and do not fail the run.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "HEIFPrimaryImage.h"
#include "HeifDecArguments.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/files/AtomicFile.h"

namespace {

using namespace veltrin;

// The image as a PNG at zlib's `level` (libpng's default when none); a colour profile libpng
// refuses is left out rather than failing the file.
std::string encodedPNG(const HEIFPrimaryImage& image, std::optional<int> level) {
    const auto encode = [&](const std::string& profile) {
        return level ? PNGWriter::encodeAtLevel(image.pixels, profile, *level)
                     : PNGWriter::encode(image.pixels, profile);
    };
    try {
        return encode(image.iccProfile);
    } catch (const VeltrinError&) {
        if (image.iccProfile.empty())
            throw;
        return encode({});
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        auto arguments = HeifDecArguments::parse(std::vector<std::string>(argv + 1, argv + argc));
        std::vector<std::string> warnings;
        const auto image = decodePrimaryImage(arguments.input, warnings);
        for (const auto& warning : warnings)
            std::fprintf(stderr, "heif-dec: warning: %s\n", warning.c_str());
        writeAtomically(arguments.output, encodedPNG(image, arguments.pngCompressionLevel), 0644);
        if (!arguments.quiet)
            std::printf("Written to %s\n", arguments.output.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "heif-dec: error: %s\n", error.what());
        return 1;
    }
}
