/*
 * Shows a file in the file manager by a call over the session bus, and falls back to opening its
 * parent folder when there is no bus or the call fails. The answer passes through exactly one of
 * these ways, so the caller hears of it once.
 */
#include "Veltrin/engine/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QUrl>

#include "Veltrin/base/DesktopOpener.h"

namespace veltrin::FileReveal {

namespace {

void openFolder(const std::filesystem::path& file, QObject* receiver, Answered answered) {
    const auto folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    DesktopOpener::open(folder, receiver, std::move(answered));
}

}  // namespace

void show(const std::filesystem::path& file, QObject* receiver, Answered answered) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(file, receiver, std::move(answered));
        return;
    }
    auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                               "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1", "ShowItems");
    // A URI, so spaces and other reserved characters are percent-encoded.
    const auto url =
        QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded());
    call << QStringList{url} << QString();
    // receiver owns the watcher and is the connection's context, so nothing is called once it is
    // gone. A call without a reply for 5000 ms ends as an error and takes the fallback too.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [file, receiver, answered = std::move(answered)](auto* finished) {
                         if (finished->isError())
                             openFolder(file, receiver, answered);
                         else
                             answered(true);
                         // Deleted later because this runs inside the watcher's own signal.
                         finished->deleteLater();
                     });
}

}  // namespace veltrin::FileReveal
