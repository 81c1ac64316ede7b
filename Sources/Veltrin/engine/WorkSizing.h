#pragma once

#include <filesystem>
#include <optional>

#include <QFuture>

#include "VeltrinCore/queue/WorkEstimate.h"

// How much work an added file is, measured from its header so the work estimate can turn it
// into expected seconds: an image's pixels, a PDF's pages, a video's duration, frame size and
// rate. Never decodes, never opens the file for writing, never throws: a file that cannot be
// measured gives nothing, and its estimate stays as it was.
namespace veltrin::WorkSizing {

// By the kind its name says: PDFs by their page count, videos by their container, anything
// else as an image. Blocks; safe from any thread.
std::optional<WorkEstimate::Size> size(const std::filesystem::path& file);
// The same on Qt's global thread pool, so several added files are measured in parallel and
// never on the main thread.
QFuture<std::optional<WorkEstimate::Size>> sizeLater(const std::filesystem::path& file);

}  // namespace veltrin::WorkSizing
