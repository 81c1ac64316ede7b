#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;

namespace veltrin {

// One running application per user: the first launch listens on a socket in the user's
// private runtime folder; a later launch hands its files to it and exits. Only absolute paths
// are taken from the socket, at most `messageLimit` bytes per connection; which of them name
// files to compress is the arrivals' to judge (FileArrivals), as for the launch's own.
// Without a private runtime folder every launch runs on its own. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 messageLimit = 1 << 20;

    // `socket` is the socket's path; see `socketPath`.
    explicit SingleInstance(std::filesystem::path socket, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "<XDG_RUNTIME_DIR>/veltrin.socket" when `environment` names that folder by an absolute
    // path; nothing otherwise (a relative one would put the socket wherever we were started).
    static std::optional<std::filesystem::path> socketPath(
        const std::map<std::string, std::string>& environment);

    // Hands the files to a running instance: true when one took them (this launch should end).
    bool handOver(const std::vector<std::filesystem::path>& files) const;
    // Starts listening; false when the socket cannot be made.
    bool listen();

    // The files named in a message: absolute paths, each ended by a NUL; anything else is
    // dropped.
    static std::vector<std::filesystem::path> filesIn(const QByteArray& message);

  signals:
    // A later launch handed these over (possibly none: it only asked for the window).
    void filesArrived(std::vector<std::filesystem::path> files);

  private:
    void accept();

    std::filesystem::path socket_;
    QLocalServer* server_ = nullptr;
};

}  // namespace veltrin
