/*
 * Lets a later launch pass its files to the running one through a local socket. handOver() is the
 * sending side; listen() is the receiving side, where accept() gathers each connection's bytes
 * until it closes and filesIn() cuts them into paths.
 */
#include "Veltrin/shell/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "VeltrinPlatform/processes/InstanceSocket.h"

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

bool SingleInstance::handOver(const std::vector<std::filesystem::path>& files) const {
    return InstanceSocket::handOver(socket_, files);
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    // Limits the socket to the same user; it has to be set before listen(), which applies it.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (server_->listen(name(socket_)))
        return true;
    // A socket left by an instance that is gone: nobody answers on it.
    QLocalSocket probe;
    // Listening also fails when another instance owns the socket. If one answers within 500 ms its
    // socket is left alone; otherwise the name is removed and listening is tried once more.
    probe.connectToServer(name(socket_));
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(name(socket_));
    return server_->listen(name(socket_));
}

void SingleInstance::accept() {
    while (auto* socket = server_->nextPendingConnection()) {
        // Shared by the two handlers below and freed by the disconnected one.
        auto* message = new QByteArray;
        connect(socket, &QLocalSocket::readyRead, socket, [socket, message] {
            *message += socket->readAll();
            // Aborting can run the disconnected handler at once, which frees the message, so
            // nothing may use it after this.
            if (message->size() > messageLimit)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, message] {
            *message += socket->readAll();
            const bool tooLong = message->size() > messageLimit;
            const auto files = tooLong ? std::vector<std::filesystem::path>{} : filesIn(*message);
            delete message;
            socket->deleteLater();
            if (!tooLong)
                emit filesArrived(files);
        });
    }
}

std::vector<std::filesystem::path> SingleInstance::filesIn(const QByteArray& message) {
    std::vector<std::filesystem::path> files;
    // A last path without its end is what is left of a path cut short.
    auto paths = message.split('\0');
    // "/a\0/b\0" splits into "/a", "/b" and an empty end, which goes; in "/a\0/b" the unfinished
    // "/b" goes. Even an empty message splits into one part, so there is one to remove.
    paths.removeLast();
    for (const auto& path : paths) {
        const std::filesystem::path file(path.toStdString());
        if (file.is_absolute())
            files.push_back(file.lexically_normal());
    }
    return files;
}

}  // namespace veltrin
