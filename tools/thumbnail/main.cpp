#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinMedia/image/PreviewPixels.h"
#include "VeltrinMedia/pdf/PDFRenderer.h"
#include "VeltrinMedia/video/FirstPicture.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinPlatform/processes/HelperLimits.h"

// VeltrinThumbnail <file> <pixels>: the row picture of an image, the first page of a PDF or the
// first picture of a video (MP4, MOV, M4V), upright, its long edge at most <pixels>, written as
// a PNG in sRGB, without a profile, to standard output. The application runs it instead of
// decoding in its own process, so a hostile file can only end this program. Exit 0 with a PNG,
// 1 without.
namespace {

std::string extensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
        return {};
    auto extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    return extension;
}

bool isVideo(const std::string& extension) {
    return extension == "mp4" || extension == "mov" || extension == "m4v";
}

std::string pageThumbnail(const std::string& path, int pixels) {
    const auto document = veltrin::PDFRenderer::open(path);
    if (!document || document->pageCount() < 1)
        return {};
    const auto [width, height] = document->size(0);
    if (!(width > 0) || !(height > 0))
        return {};
    const auto scale = pixels / std::max({width, height, 1.0});
    return veltrin::PNGWriter::encode(document->render(0, scale));
}

// The video's first picture, upright and fitted, as its row picture. The helper holds itself
// to the ceiling of opening it from here on, for what a movie's boxes make FFmpeg build, and
// opens the movie itself: nothing else lives in it.
std::string videoThumbnail(const std::string& path, int pixels) {
    veltrin::MovieTrial::openHere(path);
    return veltrin::PNGWriter::encode(veltrin::FirstPicture::of(path, pixels), {},
                                      veltrin::PNGWriter::Compression::fast);
}

// Drawn in sRGB as the worker reads the image's colours: through its profile when that is one,
// as sRGB when it is no profile at all (random bytes, a length of 4 GB that no PNG may carry).
// Nothing is decoded of an image whose header states a size over its format's ceiling, so the
// pixels a thumbnail decodes are bounded as a job's are.
std::string imageThumbnail(const std::string& path, int pixels) {
    return veltrin::PNGWriter::encode(veltrin::PreviewPixels::thumbnail(path, pixels), {},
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
        const auto extension = extensionOf(path);
        const auto png = extension == "pdf"   ? pageThumbnail(path, pixels)
                         : isVideo(extension) ? videoThumbnail(path, pixels)
                                              : imageThumbnail(path, pixels);
        return !png.empty() && writeAll(png) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "VeltrinThumbnail: %s\n", error.what());
        return 1;
    }
}
