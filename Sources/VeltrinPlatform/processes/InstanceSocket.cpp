#include "VeltrinPlatform/processes/InstanceSocket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veltrin::InstanceSocket {

namespace {

constexpr int waitSeconds = 3;

// A connected stream socket, or -1. Sending gives up after `waitSeconds` (a listener that stopped
// reading), and a listener that went away ends a write with EPIPE rather than a signal.
int connected(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto& name = socket.native();
    if (name.size() >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    const timeval wait{waitSeconds, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    int result;
    do
        result =
            ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

void sendAll(int descriptor, const std::string& message) {
    for (std::size_t sent = 0; sent < message.size();) {
        const auto written =
            ::send(descriptor, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        sent += static_cast<std::size_t>(written);
    }
}

}  // namespace

std::optional<std::filesystem::path> path(const std::map<std::string, std::string>& environment) {
    const auto runtime = environment.find("XDG_RUNTIME_DIR");
    if (runtime == environment.end() || !runtime->second.starts_with('/'))
        return std::nullopt;
    return std::filesystem::path(runtime->second) / "veltrin.socket";
}

bool handOver(const std::filesystem::path& socket,
              const std::vector<std::filesystem::path>& files) {
    const int descriptor = connected(socket);
    if (descriptor < 0)
        return false;
    std::string message;
    for (const auto& file : files)
        message += file.native() + '\0';
    sendAll(descriptor, message);
    // What was sent stays readable by the listener after this end closes.
    ::close(descriptor);
    return true;
}

}  // namespace veltrin::InstanceSocket
