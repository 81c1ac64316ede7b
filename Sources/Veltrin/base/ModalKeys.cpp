#include "Veltrin/base/ModalKeys.h"

#include <QGuiApplication>
#include <QWindow>

// Qt offers no public place between the window system and its dropping of a key addressed to a
// blocked window: the hook it gives its own platform code is the one place that sees both.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface_p.h>

namespace veltrin::ModalKeys {

namespace {

using Event = QWindowSystemInterfacePrivate::WindowSystemEvent;
using KeyEvent = QWindowSystemInterfacePrivate::KeyEvent;

class Handler : public QWindowSystemEventHandler {
  public:
    bool sendEvent(Event* event) override {
        if (event->type == QWindowSystemInterfacePrivate::Key)
            readdress(static_cast<KeyEvent&>(*event));
        return QWindowSystemEventHandler::sendEvent(event);
    }

  private:
    static bool blocked(QWindow& window) {
        return QGuiApplicationPrivate::instance()->isWindowBlocked(&window);
    }

    static void readdress(KeyEvent& key) {
        // A key for no window is the focus window's, as Qt reads it.
        QWindow* addressed = key.nullWindow() ? QGuiApplication::focusWindow() : key.window.data();
        // The newest modal window is the one the others wait on. (Qt's own answer to which
        // window blocks another names, for a window-modal one, the blocked window itself.)
        QWindow* modal = QGuiApplication::modalWindow();
        if (addressed == nullptr || modal == nullptr || !blocked(*addressed) || blocked(*modal))
            return;
        key.window = modal;
        key.flags &= ~Event::NullWindow;
    }
};

}  // namespace

void install() {
    // Lives with the process; Qt keeps the first hook installed, so a second call changes nothing.
    static Handler handler;
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(&handler);
}

}  // namespace veltrin::ModalKeys
