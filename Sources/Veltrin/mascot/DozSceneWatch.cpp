/*
 * Reports that the conditions for movement may have changed, and works them out afresh from the
 * widget and the system state when asked. The callback carries no details, so its owner has to
 * read permission() again.
 */
#include "Veltrin/mascot/DozSceneWatch.h"

#include <QCoreApplication>
#include <QEvent>

#include "Veltrin/mascot/DozSystemState.h"

namespace veltrin {

DozSceneWatch::DozSceneWatch(QWidget& widget, DozSystemState& system, std::function<void()> changed)
    : widget_(widget), system_(system), changed_(std::move(changed)) {
    QCoreApplication::instance()->installEventFilter(this);
    connect(&system_, &DozSystemState::changed, this, [this] { changed_(); });
}

DozSceneWatch::~DozSceneWatch() {
    QCoreApplication::instance()->removeEventFilter(this);
}

DozScenePhase DozSceneWatch::phase() const {
    // Tested first: a hidden or minimized window counts as background even while the application
    // is active.
    if (!widget_.isVisible() || widget_.window()->isMinimized())
        return DozScenePhase::background;
    return system_.appActive() ? DozScenePhase::active : DozScenePhase::inactive;
}

DozPermission DozSceneWatch::permission() const {
    return {system_.reduceMotion(), phase(), system_.lowPower(), system_.appActive()};
}

bool DozSceneWatch::eventFilter(QObject* watched, QEvent* event) {
    auto type = event->type();
    bool scene = type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange;
    // The window is looked up for each event, so the test still holds after the widget moves to
    // another window.
    if (scene && (watched == &widget_ || watched == widget_.window()))
        changed_();
    return false;
}

}  // namespace veltrin
