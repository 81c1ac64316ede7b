#pragma once

#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <optional>

namespace veltrin {

// Keeps the screen from dimming or locking while a video plays, through the desktop's screen
// saver service on the session bus (org.freedesktop.ScreenSaver, which desktops and the desktop
// portal provide). Calls never block: the service answers later, and a hold released before
// its answer is given back as soon as it arrives. Without the service nothing happens and
// playback goes on. A hold still taken when the object goes is released then, and one whose
// answer arrives after it has gone as soon as that answer lands; the service also drops the
// holds of a program that ends. Main thread only.
class ScreenAwake : public QObject {
  public:
    explicit ScreenAwake(QDBusConnection bus = QDBusConnection::sessionBus(),
                         QObject* parent = nullptr);
    ~ScreenAwake() override;
    ScreenAwake(const ScreenAwake&) = delete;
    ScreenAwake& operator=(const ScreenAwake&) = delete;

    // Asks for the screen to stay awake (true) or gives the hold back (false). Repeated calls
    // with the same value change nothing.
    void hold(bool awake);
    // True once the service has granted a hold that is still held.
    bool isHeld() const { return cookie_.has_value(); }

  private:
    void ask();
    void answered(std::uint32_t cookie);
    void release();

    QDBusConnection bus_;
    bool wanted_ = false;
    bool asking_ = false;
    std::optional<std::uint32_t> cookie_;
};

}  // namespace veltrin
