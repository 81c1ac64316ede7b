#pragma once

#include <QAccessibleWidget>

namespace veltrin {

class VideoComparisonView;
class VideoPlayersArea;

// The video comparison's players area as one accessible element: "Video comparison, original
// and share copy" (or "Video unavailable" with the failure as its value), read out as the
// layout, the position, playing or paused and the zoom; adjusted in divider steps of 0.05, with
// Play or Pause, Next frame, Previous frame and the zoom by name. What lies inside is hidden.
class VideoComparisonAccessible : public QAccessibleWidget {
  public:
    explicit VideoComparisonAccessible(VideoPlayersArea* area);

    // Registers the factory that gives every players area this interface; idempotent.
    static void install();

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    VideoComparisonView* view() const;
};

}  // namespace veltrin
