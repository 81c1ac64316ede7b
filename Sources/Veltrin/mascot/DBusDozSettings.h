#pragma once

#include <QDBusConnection>
#include <QDBusVariant>

#include "Veltrin/mascot/DozSettings.h"

namespace veltrin {

// Reads the settings over D-Bus and follows their changes: low power when the power profiles
// service's active profile is "power-saver" (system bus), less motion when the desktop portal
// says animations are disabled (session bus). Each is false while its service is absent or
// has not answered; nothing blocks.
class DBusDozSettings : public DozSettings {
    Q_OBJECT

  public:
    // On the system's buses.
    explicit DBusDozSettings(QObject* parent = nullptr);
    // The power profiles service on `system`, the desktop portal on `session`.
    DBusDozSettings(QDBusConnection system, QDBusConnection session, QObject* parent = nullptr);

    bool lowPower() const override { return lowPower_; }
    bool reduceMotion() const override { return reduceMotion_; }

  private slots:
    void powerPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                const QStringList& invalidated);
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void askPowerProfile();
    void askAnimations();
    void setLowPower(bool value);
    void setReduceMotion(bool value);

    QDBusConnection system_;
    QDBusConnection session_;
    bool lowPower_ = false;
    bool reduceMotion_ = false;
};

}  // namespace veltrin
