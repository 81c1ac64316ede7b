#pragma once

#include "Veltrin/preview/DividerAccessible.h"

namespace veltrin {

class VideoComparisonView;
class VideoPlayersArea;

// The video comparison's players area as one accessible element: "Video comparison, original
// and share copy" (or "Video unavailable" with the failure as its sentence), valued by the
// divider's share and read out as the layout, the position, playing or paused and the zoom;
// the divider moves only in divider mode while the videos can be shown. Play or Pause, Next
// frame, Previous frame and the zoom by name. Of what lies inside only the zoom button is
// exposed, a push button pressed like any other.
class VideoComparisonAccessible : public DividerAccessible {
  public:
    explicit VideoComparisonAccessible(VideoPlayersArea* area);

    // Registers the factory that gives every players area this interface; idempotent.
    static void install();

  protected:
    QString name() const override;
    QString spoken() const override;
    double fraction() const override;
    bool movable() const override;
    void divide(double fraction) override;
    QWidget* zoomButton() const override;
    QStringList namedActions() const override;
    void doNamedAction(const QString& name) override;

  private:
    VideoComparisonView* view() const;
};

}  // namespace veltrin
