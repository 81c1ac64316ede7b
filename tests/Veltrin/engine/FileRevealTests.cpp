#include <stdlib.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Veltrin/engine/FileReveal.h"

namespace veltrin {
namespace {

// Plays the desktop's file manager on the bus: remembers what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    QStringList shown;

  public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

QProcess* daemon = nullptr;

// Ends the private bus when the application object goes.
void stopDaemon() {
    daemon->kill();
    daemon->waitForFinished();
    delete daemon;
    daemon = nullptr;
}

// A private bus daemon with the fake file manager on it, made once per process: the
// application's session bus connection, once made, stays with the bus it found first.
FakeFileManager& fileManagerOnPrivateBus() {
    static FakeFileManager* manager = [] {
        daemon = new QProcess();
        qAddPostRoutine(stopDaemon);
        daemon->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        EXPECT_TRUE(daemon->waitForReadyRead(5000));
        const auto address = daemon->readLine().trimmed();
        setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
        auto bus = QDBusConnection::connectToBus(QString(address), "reveal-test");
        auto* made = new FakeFileManager();
        EXPECT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", made,
                                       QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
        return made;
    }();
    return *manager;
}

TEST(FileReveal, AsksTheFileManagerOnTheSessionBusToShowTheFile) {
    auto& manager = fileManagerOnPrivateBus();
    manager.shown.clear();
    FileReveal::show("/home/someone/My Photos/a b.png");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (manager.shown.isEmpty() && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(manager.shown.join("|").toStdString(), "file:///home/someone/My%20Photos/a%20b.png");
}

}  // namespace
}  // namespace veltrin

#include "FileRevealTests.moc"
