#pragma once

#include <QObject>

namespace veltrin {

class DozSettings;

// What every mascot on screen follows: the desktop's low power and less-motion settings and
// whether the application is active. Main thread only.
class DozSystemState : public QObject {
    Q_OBJECT

  public:
    // Follows `settings`, which must outlive it; the application starts active.
    explicit DozSystemState(DozSettings& settings, QObject* parent = nullptr);

    // The one instance the application uses, created on first use: the D-Bus settings and
    // the application's state. Needs a QGuiApplication.
    static DozSystemState& shared();

    bool lowPower() const;
    bool reduceMotion() const;
    bool appActive() const { return appActive_; }
    void setAppActive(bool active);

  signals:
    void changed();
    // The application has just become active.
    void activated();

  private:
    DozSettings& settings_;
    bool appActive_ = true;
};

}  // namespace veltrin
