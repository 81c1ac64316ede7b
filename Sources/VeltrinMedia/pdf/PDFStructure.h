#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltrin {

// What a copy of a PDF must keep of its structure, read by libqpdf without drawing anything:
// each page's inherited rotation, its five boxes as poppler reads them for the page it draws (a
// box that is no rectangle of four numbers, not all zero, is passed over: the media and crop
// boxes for the nearest readable one above the page, else US Letter and the media box; the
// other three for the crop box; all clipped to the media box) and its annotations. Each read
// owns its own QPDF object, so reads may run in several threads at once.
struct PDFStructure {
    // x, y, width, height in points, normalised so width and height are not negative.
    using Box = std::array<double, 4>;

    struct Annotation {
        std::string type;                // the subtype without its solidus; empty when none
        std::optional<std::string> url;  // the URI of a link's web address action
        Box bounds{};
    };

    struct Page {
        // False when libqpdf fails on the page's objects or a page box holds an infinite or
        // undefined number (a damaged file); nothing else of such a page is filled in.
        bool readable = true;
        int rotation = 0;            // 0, 90, 180 or 270
        std::array<Box, 5> boxes{};  // media, crop, bleed, trim, art
        std::vector<Annotation> annotations;
    };

    std::int64_t pageCount = 0;
    // Empty when the document has more than the pages asked for.
    std::vector<Page> pages;

    // The structure of an unlocked, unencrypted document with at most `mostPages` pages read
    // in full, a page that cannot be read marked so. Nothing when qpdf cannot open it or find
    // its pages, or it is encrypted (with or without a password to open it).
    static std::optional<PDFStructure> read(const std::filesystem::path& pdf,
                                            std::int64_t mostPages);
};

}  // namespace veltrin
