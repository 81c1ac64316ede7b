#include "Veltrin/engine/WorkSizing.h"

#include <QtConcurrent/QtConcurrentRun>

#include "VeltrinCore/domain/SourceKind.h"
#include "VeltrinMedia/image/ImagePixels.h"
#include "VeltrinMedia/pdf/PDFPageCount.h"
#include "VeltrinMedia/video/VideoHeader.h"

namespace veltrin::WorkSizing {

namespace {

std::optional<WorkEstimate::Size> videoSize(const std::filesystem::path& file) {
    auto header = VideoHeader::read(file);
    if (!header)
        return std::nullopt;
    return WorkEstimate::Video{header->seconds, header->width, header->height, header->fps};
}

}  // namespace

std::optional<WorkEstimate::Size> size(const std::filesystem::path& file) {
    switch (SourceKind::classify(file.filename().native(), std::nullopt).kind) {
        case SourceKind::Case::pdf:
            if (auto pages = pdfPageCount(file))
                return WorkEstimate::PDF{*pages};
            return std::nullopt;
        case SourceKind::Case::video:
            return videoSize(file);
        default:
            if (auto pixels = imagePixels(file))
                return WorkEstimate::Image{*pixels};
            return std::nullopt;
    }
}

QFuture<std::optional<WorkEstimate::Size>> sizeLater(const std::filesystem::path& file) {
    return QtConcurrent::run([file] { return size(file); });
}

}  // namespace veltrin::WorkSizing
