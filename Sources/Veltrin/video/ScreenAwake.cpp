/*
 * Turns the wish to keep the screen awake into `Inhibit` and `UnInhibit` calls over D-Bus. `hold`
 * records the wish and `ask` sends the request without waiting; a valid answer brings a cookie,
 * which `release` later hands back. Wish and cookie are kept apart because the wish can change
 * while the answer is under way.
 */
#include "Veltrin/video/ScreenAwake.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace veltrin {
namespace {

const QString service = "org.freedesktop.ScreenSaver";
const QString path = "/org/freedesktop/ScreenSaver";

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(service, path, service, method);
}

void giveBack(QDBusConnection bus, std::uint32_t cookie) {
    auto message = call("UnInhibit");
    message << cookie;
    bus.send(message);
}

}  // namespace

ScreenAwake::ScreenAwake(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

ScreenAwake::~ScreenAwake() {
    release();
}

void ScreenAwake::hold(bool awake) {
    if (awake == wanted_)
        return;
    wanted_ = awake;
    // `asking_` prevents a second request while one is open: for true, false, true before the
    // answer, one `Inhibit` goes out and its cookie is kept, as `wanted_` is true again when it
    // arrives.
    if (awake && !cookie_ && !asking_)
        ask();
    else if (!awake)
        release();
}

void ScreenAwake::ask() {
    if (!bus_.isConnected())
        return;
    auto message = call("Inhibit");
    message << QString("Veltrin") << QString("Playing a video comparison");
    asking_ = true;
    // The watcher outlives this object: a hold granted after the preview closed is still given
    // back, over the same connection.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message));
    // The watcher is its own context, so the lambda still runs without this object; `self` is null
    // by then.
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [self = QPointer<ScreenAwake>(this), bus = bus_](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<std::uint32_t> reply = *w;
                if (self) {
                    self->asking_ = false;
                    if (reply.isValid())
                        self->answered(reply.value());
                } else if (reply.isValid()) {
                    giveBack(bus, reply.value());
                }
            });
}

void ScreenAwake::answered(std::uint32_t cookie) {
    cookie_ = cookie;
    if (!wanted_)
        release();
}

// Without a cookie there is nothing to return yet; a request still open is settled in `answered`.
void ScreenAwake::release() {
    if (!cookie_)
        return;
    giveBack(bus_, *cookie_);
    cookie_.reset();
}

}  // namespace veltrin
