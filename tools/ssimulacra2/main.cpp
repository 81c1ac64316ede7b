// ssimulacra2 <reference> <distorted>: prints the SSIMULACRA 2 score of the distorted image as one
// decimal number and exits 0, or prints one sentence on standard error and exits 1.
#include <charconv>
#include <cstdio>
#include <exception>
#include <new>

#include "ssimulacra2/PixelImage.h"
#include "ssimulacra2/Ssimulacra2.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: ssimulacra2 <reference> <distorted>\n", stderr);
        return 2;
    }
    try {
        using namespace veltrin::ssimulacra2;
        const double score = ssimulacra2(readPixelImage(argv[1]), readPixelImage(argv[2]));
        // to_chars is locale-free: the worker parses this line as a plain decimal number.
        char text[64];
        const auto end =
            std::to_chars(text, text + sizeof text - 1, score, std::chars_format::fixed, 8);
        *end.ptr = '\0';
        std::printf("%s\n", text);
        return 0;
    } catch (const std::bad_alloc&) {
        std::fputs("ssimulacra2: Not enough memory to compare these images.\n", stderr);
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ssimulacra2: %s\n", error.what());
        return 1;
    }
}
