#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinMedia/image/Resampler.h"
#include "VeltrinMedia/pdf/PDFRenderer.h"
#include "VeltrinPlatform/processes/HelperLimits.h"

// VeltrinThumbnail <file> <pixels>: the row picture of an image or the first page of a PDF,
// upright, its long edge at most <pixels>, written as PNG to standard output (an image's own
// colour profile embedded). The application runs it instead of decoding in its own process,
// so a hostile file can only end this program. Exit 0 with a PNG, 1 without.
namespace {

bool isPDF(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    auto extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    return extension == "pdf";
}

std::string pageThumbnail(const std::string& path, int pixels) {
    const auto document = veltrin::PDFRenderer::open(path);
    if (!document || document->pageCount() < 1)
        return {};
    const auto [width, height] = document->size(0);
    const auto scale = pixels / std::max({width, height, 1.0});
    return veltrin::PNGWriter::encode(document->render(0, scale));
}

std::string imageThumbnail(const std::string& path, int pixels) {
    const auto source = veltrin::ImageSource::open(path);
    return veltrin::PNGWriter::encode(source.thumbnail(pixels), source.properties().iccProfile,
                                      veltrin::PNGWriter::Compression::fast);
}

bool writeAll(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto count = write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: VeltrinThumbnail <file> <pixels>\n");
        return 2;
    }
    veltrin::limitHelperProcess();
    const std::string path = argv[1];
    const int pixels = std::clamp(std::atoi(argv[2]), 1, 512);
    try {
        const auto png = isPDF(path) ? pageThumbnail(path, pixels) : imageThumbnail(path, pixels);
        return !png.empty() && writeAll(png) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "VeltrinThumbnail: %s\n", error.what());
        return 1;
    }
}
