#include <stdlib.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "Polled.h"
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
        EXPECT_TRUE(daemon->waitForReadyRead(static_cast<int>(testing::patience.count())));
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

// Runs the event loop until `done` holds or the tests' patience runs out.
void spinUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + testing::patience;
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(FileReveal, AsksTheFileManagerOnTheSessionBusToShowTheFile) {
    auto& manager = fileManagerOnPrivateBus();
    manager.shown.clear();
    QObject receiver;
    std::optional<bool> shown;
    FileReveal::show("/home/someone/My Photos/a b.png", &receiver, [&](bool ok) { shown = ok; });
    spinUntil([&] { return shown.has_value(); });
    EXPECT_EQ(manager.shown.join("|").toStdString(), "file:///home/someone/My%20Photos/a%20b.png");
    EXPECT_EQ(shown, true);
}

// Without a file manager on the bus the folder goes to the desktop's opener; when that finds
// no handler, or there is no opener at all, the failure is reported, never dropped.
TEST(FileReveal, WithoutAFileManagerAFailingOpenerIsReported) {
    fileManagerOnPrivateBus();
    auto bus = QDBusConnection("reveal-test");
    ASSERT_TRUE(bus.unregisterService("org.freedesktop.FileManager1"));
    for (const bool openerExists : {true, false}) {
        SCOPED_TRACE(openerExists ? "no handler for folders" : "no opener");
        testing::TemporaryFolder programs;
        testing::ScopedVariable path("PATH", programs.path().string());
        // xdg-open's own status when nothing can open the address.
        if (openerExists)
            testing::writeScript(programs / "xdg-open", "echo \"$1\" >\"$0.asked\"\nexit 3");
        QObject receiver;
        std::optional<bool> shown;
        FileReveal::show("/home/someone/My Photos/a b.png", &receiver,
                         [&](bool ok) { shown = ok; });
        spinUntil([&] { return shown.has_value(); });
        EXPECT_EQ(shown, false);
        if (openerExists) {
            EXPECT_EQ(testing::readFile(programs / "xdg-open.asked"),
                      "file:///home/someone/My%20Photos\n");
        }
    }
    EXPECT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
}

}  // namespace
}  // namespace veltrin

#include "FileRevealTests.moc"
