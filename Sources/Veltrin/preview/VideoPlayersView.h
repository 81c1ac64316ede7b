#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <optional>

#include "VeltrinCore/preview/VideoComparisonLayout.h"

namespace veltrin {

// The players area's pictures: the original's and the copy's current frames, each stretched
// onto its pane's picture rectangle and cut to its pane's clip, the original above the copy,
// on black. It decodes and rescales nothing ahead of time, so a divider drag, a pan, a zoom
// or a resize only changes the placement and repaints. Until the first placement, and where
// no frame has arrived yet, it is black. Main thread only.
class VideoPlayersView : public QWidget {
    Q_OBJECT

  public:
    explicit VideoPlayersView(QWidget* parent = nullptr);

    // The panes to show now, in the view's own points (origin top-left, y downwards).
    void setPlacement(const VideoComparisonLayout& layout);
    const std::optional<VideoComparisonLayout>& placement() const { return placement_; }

    // The frames on screen; a null image leaves its pane black.
    void setFrames(QImage original, QImage copy);
    const QImage& originalFrame() const { return original_; }
    const QImage& copyFrame() const { return copy_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage original_;
    QImage copy_;
    std::optional<VideoComparisonLayout> placement_;
};

// A layout rectangle as Qt's.
QRectF qtRect(const Rect& rect);

}  // namespace veltrin
