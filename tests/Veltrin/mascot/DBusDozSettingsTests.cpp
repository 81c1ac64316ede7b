/*
 * Stands in for a power profile service and a desktop portal on a private bus and checks what
 * DBusDozSettings makes of them. Two small QObjects are exported as the services, the settings
 * read their starting values from them, and hand-built signals then announce new values. Objects
 * and names are registered before the settings are built, so the starting values can already be
 * read. The second test leaves the bus without services and expects the defaults.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include "Eventually.h"
#include "PrivateBus.h"
#include "Veltrin/mascot/DBusDozSettings.h"

namespace veltrin {
namespace {

using test::PrivateBus;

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
        // Any other group or key gets an empty string, so settings that ask for the wrong one
        // never see the animation flag.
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

    // One bus plays both the system and the session bus, through two separately named connections.
    DBusDozSettings settings(bus.connect("system"), bus.connect("session"));
    // Both start true: the profile is "power-saver", and animations being false means that motion
    // is to be reduced.
    EXPECT_TRUE(
        testing::eventually([&] { return settings.lowPower() && settings.reduceMotion(); }));

    QSignalSpy changed(&settings, &DozSettings::changed);
    auto profile = QDBusMessage::createSignal(
        "/net/hadess/PowerProfiles", "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // PropertiesChanged carries the interface name, the changed properties and the names of
    // invalidated ones, here none.
    profile << "net.hadess.PowerProfiles"
            << QVariantMap{{"ActiveProfile", QVariant::fromValue(QString("balanced"))}}
            << QStringList();
    services.send(profile);
    auto animations = QDBusMessage::createSignal(
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
    // The signal wraps its value in one variant, while the Read reply above has two.
    animations << "org.gnome.desktop.interface"
               << "enable-animations" << QVariant::fromValue(QDBusVariant(true));
    services.send(animations);
    EXPECT_TRUE(
        testing::eventually([&] { return !settings.lowPower() && !settings.reduceMotion(); }));
    // One change for the profile and one for the animations; the spy came after the starting
    // values had settled.
    EXPECT_EQ(changed.count(), 2);
}

TEST(DBusDozSettings, AbsentServicesLeaveEverythingAllowed) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    DBusDozSettings settings(bus.connect("system"), bus.connect("session"));
    QSignalSpy changed(&settings, &DozSettings::changed);
    // There is no event to poll for when nothing should happen, so a fixed wait gives late replies
    // time to arrive.
    QTest::qWait(200);
    EXPECT_FALSE(settings.lowPower());
    EXPECT_FALSE(settings.reduceMotion());
    EXPECT_EQ(changed.count(), 0);
}

}  // namespace
}  // namespace veltrin

#include "DBusDozSettingsTests.moc"
