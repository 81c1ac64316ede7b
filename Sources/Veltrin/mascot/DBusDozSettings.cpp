/*
 * Keeps two flags, low power and reduced motion, in step with two D-Bus services. The constructor
 * subscribes to both change signals and then asks for each current value through ask(), whose
 * answers arrive later through the event loop. Answers and signals end in the same two setters,
 * which emit changed() only when a flag flips.
 */
#include "Veltrin/mascot/DBusDozSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace veltrin {
namespace {

const QString powerService = QStringLiteral("net.hadess.PowerProfiles");
const QString powerPath = QStringLiteral("/net/hadess/PowerProfiles");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// D-Bus answers wrap a variant in variants (the portal's Read wraps twice).
QVariant unwrapped(QVariant value) {
    // Unwraps to whatever depth there is: a bool wrapped twice takes two rounds, a bare one none.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Calls `read` with the first value of the answer; an error or an absent service leaves the
// setting as it is.
template <typename Read>
void ask(const QDBusConnection& bus, const QDBusMessage& call, QObject* context, Read read) {
    // The watcher is a child of `context` and the connection is bound to it, so if the context
    // goes first the answer is dropped and `read` does not run on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, read](QDBusPendingCallWatcher*) {
                         // Deletion is deferred because the watcher is still emitting this signal
                         // and its reply is read just below.
                         watcher->deleteLater();
                         // An answer whose type does not match the template argument counts as an
                         // error too, so it also leaves the setting alone.
                         QDBusPendingReply<QVariant> reply = *watcher;
                         if (!reply.isError())
                             read(unwrapped(reply.value()));
                     });
}

}  // namespace

DBusDozSettings::DBusDozSettings(QObject* parent)
    : DBusDozSettings(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent) {}

DBusDozSettings::DBusDozSettings(QDBusConnection system, QDBusConnection session, QObject* parent)
    : DozSettings(parent), system_(std::move(system)), session_(std::move(session)) {
    // Subscribing comes before asking, so a change made between the question and its answer is not
    // missed. The SLOT() texts must match the slots' declared parameter types; a mismatch shows
    // only at run time, as a connection that fails.
    system_.connect(powerService, powerPath, propertiesInterface,
                    QStringLiteral("PropertiesChanged"), this,
                    SLOT(powerPropertiesChanged(QString, QVariantMap, QStringList)));
    session_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                     this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    askPowerProfile();
    askAnimations();
}

void DBusDozSettings::askPowerProfile() {
    auto call = QDBusMessage::createMethodCall(powerService, powerPath, propertiesInterface,
                                               QStringLiteral("Get"));
    // Get takes an interface name and a property name; the interface here has the same name as the
    // service.
    call << powerService << QStringLiteral("ActiveProfile");
    ask(system_, call, this, [this](const QVariant& profile) {
        // Any other profile, or a value without text, clears the flag.
        setLowPower(profile.toString() == QStringLiteral("power-saver"));
    });
}

void DBusDozSettings::askAnimations() {
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                               QStringLiteral("Read"));
    call << interfaceGroup << animationsKey;
    ask(session_, call, this, [this](const QVariant& enabled) {
        // Another type is ignored, since toBool() could turn it into false and so switch reduced
        // motion on. The flag is the inverse of the setting: animations enabled gives false.
        if (enabled.userType() == QMetaType::Bool)
            setReduceMotion(!enabled.toBool());
    });
}

void DBusDozSettings::powerPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                             const QStringList& invalidated) {
    // PropertiesChanged is shared by all interfaces on the object path, so the first argument has
    // to be checked.
    if (interface != powerService)
        return;
    // The signal either carries the new value or only lists the property as invalidated; in the
    // second case the value has to be asked for again.
    if (auto profile = changed.find(QStringLiteral("ActiveProfile")); profile != changed.end())
        setLowPower(unwrapped(*profile).toString() == QStringLiteral("power-saver"));
    else if (invalidated.contains(QStringLiteral("ActiveProfile")))
        askPowerProfile();
}

void DBusDozSettings::portalSettingChanged(const QString& group, const QString& key,
                                           const QDBusVariant& value) {
    auto enabled = unwrapped(value.variant());
    // SettingChanged also reports unrelated settings, so group and key must both match before the
    // value counts.
    if (group == interfaceGroup && key == animationsKey && enabled.userType() == QMetaType::Bool)
        setReduceMotion(!enabled.toBool());
}

void DBusDozSettings::setLowPower(bool value) {
    // The new value is stored before the signal goes out, so a slot that calls lowPower() already
    // reads it.
    if (std::exchange(lowPower_, value) != value)
        emit changed();
}

void DBusDozSettings::setReduceMotion(bool value) {
    if (std::exchange(reduceMotion_, value) != value)
        emit changed();
}

}  // namespace veltrin
