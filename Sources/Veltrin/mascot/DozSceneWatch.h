#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "VeltrinCore/mascot/DozPermission.h"

namespace veltrin {

class DozSystemState;

// Tells whether a widget's window is on screen and reports every change of that and of the
// system state. An application event filter that never consumes an event. Main thread only.
class DozSceneWatch : public QObject {
  public:
    // `widget` and `system` must outlive the watch; `changed` runs after each change.
    DozSceneWatch(QWidget& widget, DozSystemState& system, std::function<void()> changed);
    ~DozSceneWatch() override;

    // Background while the widget is not visible or its window is minimised; otherwise
    // active while the application is, inactive when it is not.
    DozScenePhase phase() const;
    // The permission from the system state and the scene phase now.
    DozPermission permission() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& widget_;
    DozSystemState& system_;
    std::function<void()> changed_;
};

}  // namespace veltrin
