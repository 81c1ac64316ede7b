/*
 * Starts a dbus-daemon with a configuration written to a temporary folder and reads the bus
 * address from its output. Tests check started first, then open named connections with connect;
 * the destructor closes those names before it stops the daemon.
 */
#pragma once

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <vector>

#include "Polled.h"

namespace veltrin::test {

// A private message bus for one test, stopped with it. It activates no service of the
// machine's, so a service is present only when the test registers it.
class PrivateBus {
  public:
    PrivateBus() {
        QFile config(folder_.filePath("bus.conf"));
        // Returning early leaves address_ empty, which is how started reports failure.
        if (!folder_.isValid() || !config.open(QIODevice::WriteOnly))
            return;
        config.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n");
        // Closing flushes the configuration to disk before the daemon reads it.
        config.close();
        // With --nofork the daemon stays this object's own child, so kill reaches it, and
        // --print-address=1 sends the address to the standard output read below.
        daemon_.start("dbus-daemon",
                      {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        if (daemon_.waitForReadyRead(static_cast<int>(testing::patience.count())))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const auto& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }

    bool started() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        // Qt keeps connections in a process-wide table by name, so each name is remembered for the
        // destructor to remove.
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

}  // namespace veltrin::test
