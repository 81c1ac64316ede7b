#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Veltrin/mascot/DBusDozSettings.h"

namespace veltrin {
namespace {

// A private message bus for one test, stopped with it. It activates no service of the
// machine's, so a service is present only when the test registers it.
class PrivateBus {
  public:
    PrivateBus() {
        QFile config(folder_.filePath("bus.conf"));
        if (!folder_.isValid() || !config.open(QIODevice::WriteOnly))
            return;
        config.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n");
        config.close();
        daemon_.start("dbus-daemon",
                      {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        if (daemon_.waitForReadyRead(5000))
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
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

// The power profiles daemon as far as the settings read it.
class PowerProfiles : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)

  public:
    QString activeProfile() const { return profile; }
    QString profile = "power-saver";
};

// The desktop portal's settings, answering as the portal does: a variant inside a variant.
class PortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    bool animations = false;

  public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group != "org.gnome.desktop.interface" || key != "enable-animations")
            return QDBusVariant(QString());
        return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
    }
};

TEST(DBusDozSettings, FollowsThePowerProfileAndTheDesktopAnimations) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    auto services = bus.connect("services");
    PowerProfiles power;
    PortalSettings portal;
    ASSERT_TRUE(services.registerObject("/net/hadess/PowerProfiles", &power,
                                        QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(services.registerService("net.hadess.PowerProfiles"));
    ASSERT_TRUE(services.registerObject("/org/freedesktop/portal/desktop", &portal,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(services.registerService("org.freedesktop.portal.Desktop"));

    DBusDozSettings settings(bus.connect("system"), bus.connect("session"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.lowPower() && settings.reduceMotion(); }));

    QSignalSpy changed(&settings, &DozSettings::changed);
    auto profile = QDBusMessage::createSignal(
        "/net/hadess/PowerProfiles", "org.freedesktop.DBus.Properties", "PropertiesChanged");
    profile << "net.hadess.PowerProfiles"
            << QVariantMap{{"ActiveProfile", QVariant::fromValue(QString("balanced"))}}
            << QStringList();
    services.send(profile);
    auto animations = QDBusMessage::createSignal(
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
    animations << "org.gnome.desktop.interface"
               << "enable-animations" << QVariant::fromValue(QDBusVariant(true));
    services.send(animations);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !settings.lowPower() && !settings.reduceMotion(); }));
    EXPECT_EQ(changed.count(), 2);
}

TEST(DBusDozSettings, AbsentServicesLeaveEverythingAllowed) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    DBusDozSettings settings(bus.connect("system"), bus.connect("session"));
    QSignalSpy changed(&settings, &DozSettings::changed);
    QTest::qWait(200);
    EXPECT_FALSE(settings.lowPower());
    EXPECT_FALSE(settings.reduceMotion());
    EXPECT_EQ(changed.count(), 0);
}

}  // namespace
}  // namespace veltrin

#include "DBusDozSettingsTests.moc"
