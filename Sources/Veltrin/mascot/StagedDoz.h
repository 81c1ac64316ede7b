#pragma once

#include <QWidget>

#include "Veltrin/mascot/Doz.h"

namespace veltrin {

class DozStage;

// Draws the bird in whatever pose a stage shows, redrawing with every change. The widget
// leaves room around the bird's square for the gestures to move in (`birdRect`), takes no
// mouse input. The stage must outlive it.
class StagedDoz : public QWidget {
    Q_OBJECT

  public:
    StagedDoz(DozStage& stage, double size, double motionScale, QWidget* parent = nullptr);

    // Where the bird's square of `size` points sits inside the widget.
    QRectF birdRect() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double margin() const;

    DozStage& stage_;
    double size_;
    double motionScale_;
};

// Dark when the palette's window colour is dark.
DozColorScheme colorScheme(const QWidget& widget);

}  // namespace veltrin
