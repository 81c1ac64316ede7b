#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include "VeltrinCore/base/UUID.h"

class QMimeData;
class QWidget;

namespace veltrin {

class WindowQueue;

// Lets the user drag a row's finished copy out of the window, from the widgets it watches
// (the thumbnail and the file name): when a drag starts the engine makes a fresh named copy
// among its drag-out copies and the drag carries that file. While disabled the widgets are
// left exactly as they are. Main thread only.
class DragsCopy : public QObject {
  public:
    DragsCopy(UUID job, WindowQueue& queue, QObject* parent);

    void watch(QWidget* widget);
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    // Makes the copy and runs the drag from `source`; the drag carries nothing when no copy
    // could be made. Blocks in the platform's drag loop.
    void drag(QWidget* source);
    // What a drag carries: the fresh copy's file, or nothing when none could be made.
    QMimeData* payload() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    UUID job_;
    QPointer<WindowQueue> queue_;
    std::vector<QPointer<QWidget>> watched_;
    bool enabled_ = false;
    QPoint pressedAt_;
    bool pressed_ = false;
};

}  // namespace veltrin
