#pragma once

#include <filesystem>

class QWidget;

namespace veltrin {

class VideoComparisonView;

// The video comparison the preview sheet shows for a video's share copy: a new widget, owned by
// `parent`, comparing `original` with `copy` and loading both itself. The sheet makes a new one
// for every other copy, so each copy gets fresh players. Main thread only.
VideoComparisonView* makeVideoComparison(const std::filesystem::path& original,
                                         const std::filesystem::path& copy, QWidget* parent);

}  // namespace veltrin
