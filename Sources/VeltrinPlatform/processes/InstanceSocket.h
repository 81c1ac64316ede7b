#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrin::InstanceSocket {

// "<XDG_RUNTIME_DIR>/veltrin.socket" when `environment` names that folder by an absolute path;
// nothing otherwise (a relative one would put the socket wherever we were started).
std::optional<std::filesystem::path> path(const std::map<std::string, std::string>& environment);

// Hands the files to the Veltrin listening on `socket`, each path ended by a NUL, the one byte
// no path holds (a newline may be part of a name), with plain system calls: it needs no Qt, so a
// launch can try it before anything heavy starts. True when a listener took the connection (the
// launch should end); false at once when none listens. Blocks at most about three seconds on a
// listener that stopped reading a long list.
bool handOver(const std::filesystem::path& socket, const std::vector<std::filesystem::path>& files);

}  // namespace veltrin::InstanceSocket
