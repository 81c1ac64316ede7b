#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace veltrin {

// An Escape pressed while a modal window opens. Until the window manager hands the new window
// the keyboard, the desktop still sends the keys to the window under it, which the new window
// already blocks, so Qt drops them there: an Escape pressed right after asking for a sheet would
// be lost and the sheet would stay. On X11 this hears the key presses of the application's
// other windows from the moment it is made until `window` is the active window, and calls
// `escaped` (once, on the next turn of the event loop) when one of them is Escape. On other
// platforms it hears nothing. It is a child of `window` and goes once the window is active.
// Main thread only.
class OpeningEscape : public QObject, public QAbstractNativeEventFilter {
  public:
    OpeningEscape(QWidget& window, std::function<void()> escaped);
    ~OpeningEscape() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void stop();

    QPointer<QWidget> window_;
    std::function<void()> escaped_;
    std::vector<std::uint8_t> escapeKeys_;  // the key codes that give Escape on this display
    bool heard_ = false;
};

}  // namespace veltrin
