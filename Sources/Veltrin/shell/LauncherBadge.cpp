/*
 * Turns each list of jobs into a count for the launcher and, at times, a request for attention.
 * DockProgress decides both; this class carries the working state from one update to the next and
 * delivers the result through replaceable callbacks.
 */
#include "Veltrin/shell/LauncherBadge.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>

#include "VeltrinCore/queue/rows/DockProgress.h"

namespace veltrin {

LauncherBadge::LauncherBadge(QWidget* window) : window_(window) {
    send = &LauncherBadge::sendOverDBus;
    requestAttention = [this] {
        if (window_)
            QApplication::alert(window_);
    };
    isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
}

void LauncherBadge::update(const std::vector<Job>& jobs) {
    const auto dock = DockProgress::update(jobs, wasWorking_, isActive());
    // Stored for the next call, which needs it to notice that work has just ended.
    wasWorking_ = dock.wasWorking;
    send(dock.pending, dock.badgeLabel().has_value());
    if (dock.requestsAttention)
        requestAttention();
}

void LauncherBadge::sendOverDBus(long long count, bool visible) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto signal = QDBusMessage::createSignal("/com/veltrin/Veltrin/launcherentry",
                                             "com.canonical.Unity.LauncherEntry", "Update");
    QVariantMap properties{{"count", QVariant::fromValue<qint64>(count)},
                           {"count-visible", visible}};
    signal << QString("application://") + desktopFile << properties;
    bus.send(signal);
}

}  // namespace veltrin
