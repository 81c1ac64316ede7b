/*
 * Listens through two filters: a native one on the application, which sees raw X11 key presses
 * before Qt handles them, and an ordinary one on the window, which ends the listening when the
 * window is activated. The constructor installs neither when no key gives Escape or the window is
 * already active. Both filters return false, so whatever they see still takes its normal way.
 */
#include "Veltrin/base/OpeningEscape.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace veltrin {
namespace {

constexpr xcb_keysym_t escapeSymbol = 0xff1b;

// The key codes whose symbols include Escape, read from the display's keyboard mapping.
std::vector<std::uint8_t> escapeKeys() {
    // Null when Qt runs on a platform other than X11; the empty list then keeps the constructor
    // from installing the filters.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return {};
    auto* connection = x11->connection();
    const auto* setup = xcb_get_setup(connection);
    // Both ends of the range count: key codes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // xcb allocates the reply with malloc and leaves it to the caller, hence std::free as the
    // deleter.
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr),
        &std::free);
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return {};
    const auto* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    std::vector<std::uint8_t> keys;
    // Each key code has a row of `perKey` symbols: with 7 per key and a lowest code of 8, code 9
    // has indices 7 to 13. Leaving the row at the first match lists a key once.
    for (int key = 0; key < count; ++key)
        for (int level = 0; level < perKey; ++level)
            if (symbols[key * perKey + level] == escapeSymbol) {
                keys.push_back(static_cast<std::uint8_t>(setup->min_keycode + key));
                break;
            }
    return keys;
}

}  // namespace

OpeningEscape::OpeningEscape(QWidget& window, std::function<void()> escaped)
    : QObject(&window), window_(&window), escaped_(std::move(escaped)), escapeKeys_(escapeKeys()) {
    if (escapeKeys_.empty() || window.isActiveWindow())
        return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    window.installEventFilter(this);
}

OpeningEscape::~OpeningEscape() {
    stop();
}

// Runs on activation and again from the destructor; removing a filter already gone does nothing.
// The application object may be gone before the window.
void OpeningEscape::stop() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool OpeningEscape::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (heard_ || !window_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off before the type
    // is compared.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // The window's own keys reach it as they would once it is active.
    if (key->event == window_->winId())
        return false;
    for (const auto code : escapeKeys_)
        if (key->detail == code) {
            // Set before the call is queued, so a repeated or second Escape cannot queue another.
            heard_ = true;
            QMetaObject::invokeMethod(this, escaped_, Qt::QueuedConnection);
            break;
        }
    return false;
}

bool OpeningEscape::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::WindowActivate) {
        stop();
        // Deferred, because this object is still inside its own filter call.
        deleteLater();
    }
    return false;
}

}  // namespace veltrin
