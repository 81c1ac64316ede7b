/*
 * Merges two sources of change into one signal: the settings' own, forwarded as it comes, and the
 * application's activity, stored here as a flag. The two settings are read through on request, so
 * no copy can go stale.
 */
#include "Veltrin/mascot/DozSystemState.h"

#include <QGuiApplication>

#include "Veltrin/mascot/DBusDozSettings.h"

namespace veltrin {

DozSystemState::DozSystemState(DozSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    connect(&settings_, &DozSettings::changed, this, &DozSystemState::changed);
}

DozSystemState& DozSystemState::shared() {
    static auto* settings = new DBusDozSettings(qApp);
    static auto* state = [] {
        auto* made = new DozSystemState(*settings, qApp);
        // Takes the current state before following changes, since the flag starts out true.
        made->setAppActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
        connect(
            qApp, &QGuiApplication::applicationStateChanged, made,
            [made](Qt::ApplicationState now) { made->setAppActive(now == Qt::ApplicationActive); });
        return made;
    }();
    return *state;
}

bool DozSystemState::lowPower() const {
    return settings_.lowPower();
}

bool DozSystemState::reduceMotion() const {
    return settings_.reduceMotion();
}

void DozSystemState::setAppActive(bool active) {
    if (std::exchange(appActive_, active) == active)
        return;
    // Listeners to both signals hear of the change first, then of the activation.
    emit changed();
    if (active)
        emit activated();
}

}  // namespace veltrin
