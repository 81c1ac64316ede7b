#include "Veltrin/video/ScreenAwake.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace veltrin {
namespace {

const QString service = "org.freedesktop.ScreenSaver";
const QString path = "/org/freedesktop/ScreenSaver";

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(service, path, service, method);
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
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        asking_ = false;
        const QDBusPendingReply<std::uint32_t> reply = *w;
        if (reply.isValid())
            answered(reply.value());
    });
}

void ScreenAwake::answered(std::uint32_t cookie) {
    cookie_ = cookie;
    if (!wanted_)
        release();
}

void ScreenAwake::release() {
    if (!cookie_)
        return;
    auto message = call("UnInhibit");
    message << *cookie_;
    cookie_.reset();
    bus_.send(message);
}

}  // namespace veltrin
