#include "Veltrin/shell/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

namespace veltrin {
namespace {

QString name(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path socket, QObject* parent)
    : QObject(parent), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() = default;

std::optional<std::filesystem::path> SingleInstance::socketPath(
    const std::map<std::string, std::string>& environment) {
    return InstanceSocket::path(environment);
}

InstanceSocket::HandOver SingleInstance::handOver(
    const std::vector<std::filesystem::path>& files) const {
    return InstanceSocket::handOver(socket_, files);
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (server_->listen(name(socket_)))
        return true;
    // A socket left by an instance that is gone: nobody answers on it.
    QLocalSocket probe;
    probe.connectToServer(name(socket_));
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(name(socket_));
    return server_->listen(name(socket_));
}

// A message is whole once its closing NUL arrived: then the launch hears at once that its files
// are taken. One cut short (a launch that gave up) or too long is dropped.
void SingleInstance::accept() {
    while (auto* socket = server_->nextPendingConnection()) {
        auto message = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, message] {
            *message += socket->readAll();
            if (message->size() > messageLimit)
                return socket->abort();
            if (!isWhole(*message))
                return;
            socket->write(QByteArray(1, InstanceSocket::takenAnswer));
            socket->flush();
            socket->disconnectFromServer();
            emit filesArrived(filesIn(*message));
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

bool SingleInstance::isWhole(const QByteArray& message) {
    return message == QByteArray(1, '\0') || message.endsWith(QByteArray(2, '\0'));
}

std::vector<std::filesystem::path> SingleInstance::filesIn(const QByteArray& message) {
    std::vector<std::filesystem::path> files;
    // A last path without its end is what is left of a path cut short.
    auto paths = message.split('\0');
    paths.removeLast();
    for (const auto& path : paths) {
        const std::filesystem::path file(path.toStdString());
        if (file.is_absolute())
            files.push_back(file.lexically_normal());
    }
    return files;
}

}  // namespace veltrin
