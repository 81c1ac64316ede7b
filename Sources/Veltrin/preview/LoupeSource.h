#pragma once

#include <QImage>

#include <filesystem>
#include <optional>
#include <variant>

#include "VeltrinCore/preview/Rect.h"

namespace veltrin {

// Where the full-resolution (100 %) pixels of one side of a still comparison come from: an
// image file, a picture already decoded in memory, or one page of a PDF. Plain value; its
// operations read files again on every call, keep nothing and may run on any thread.
class LoupeSource {
  public:
    struct File {
        std::filesystem::path path;
        Size rawSize;         // the stored pixels' width and height
        int orientation = 1;  // the file's EXIF orientation, 1–8
    };
    struct PDFPage {
        std::filesystem::path path;
        int index = 0;  // from 0
        Size size;      // the page's pixel size at 100 %: its long edge at 2400 pixels
    };

    // The source of an image file from its header; nothing when the file is no image the
    // application reads, or states a size beyond its format's ceilings.
    static std::optional<LoupeSource> file(const std::filesystem::path& path);
    static LoupeSource rendered(QImage picture) { return LoupeSource(std::move(picture)); }
    static LoupeSource pdfPage(std::filesystem::path path, int index, Size size) {
        return LoupeSource(PDFPage{std::move(path), index, size});
    }

    // The upright size of the 100 % pixels.
    Size displaySize() const;
    // The upright pixels of `rect` (in pixels of displaySize()), in sRGB; nothing when they
    // cannot be made. A file decodes only about that region; a page draws only it.
    std::optional<QImage> crop(const Rect& rect) const;

    const std::variant<File, QImage, PDFPage>& payload() const { return payload_; }

  private:
    template <typename Payload>
    explicit LoupeSource(Payload payload) : payload_(std::move(payload)) {}

    std::variant<File, QImage, PDFPage> payload_;
};

}  // namespace veltrin
