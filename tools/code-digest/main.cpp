// code-digest FILE: prints the encoder code digest of FILE, with which the build pins the
// encoder it ships. Exits 1 when the file cannot be read or has no digest.
#include <cstdio>

#include "VeltrinCore/video/X264Pin.h"
#include "VeltrinPlatform/files/FileContents.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: code-digest FILE\n");
        return 1;
    }
    auto contents = veltrin::contentsOf(argv[1]);
    auto digest =
        contents ? veltrin::X264Pin::codeDigest(std::span(
                       reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size()))
                 : std::nullopt;
    if (!digest) {
        std::fprintf(stderr, "code-digest: %s has no code digest\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", digest->c_str());
    return 0;
}
