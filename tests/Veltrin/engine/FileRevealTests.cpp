#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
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

TEST(FileReveal, AsksTheFileManagerOnTheSessionBusToShowTheFile) {
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const auto address = daemon.readLine().trimmed();
    const auto bus = QDBusConnection::connectToBus(QString(address), "reveal-test");
    ASSERT_TRUE(bus.isConnected());
    testing::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", address.toStdString());

    FakeFileManager manager;
    auto serving = bus;
    ASSERT_TRUE(serving.registerObject("/org/freedesktop/FileManager1", &manager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serving.registerService("org.freedesktop.FileManager1"));

    FileReveal::show("/home/someone/My Photos/a b.png");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (manager.shown.isEmpty() && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(manager.shown.join("|").toStdString(), "file:///home/someone/My%20Photos/a%20b.png");
    daemon.kill();
    daemon.waitForFinished();
}

}  // namespace
}  // namespace veltrin

#include "FileRevealTests.moc"
