#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrin::InstanceSocket {

// "<XDG_RUNTIME_DIR>/veltrin.socket" when `environment` names that folder by an absolute path;
// nothing otherwise (a relative one would put the socket wherever we were started).
std::optional<std::filesystem::path> path(const std::map<std::string, std::string>& environment);

// What became of files handed over.
enum class HandOver {
    nobody,      // no listener: this launch runs itself
    taken,       // the listener answered that it has them
    unanswered,  // a listener took the connection but did not answer in time
};

// How long a launch waits for the listener's answer: a window that answers at all does so at
// once, even on a machine loaded many times over.
inline constexpr std::chrono::milliseconds answerWait{10'000};
// What a listener answers once it has a whole message.
inline constexpr char takenAnswer = 'T';

// Hands the files to the Veltrin listening on `socket`, each path ended by a NUL, the one byte
// no path holds (a newline may be part of a name), and the message by one more, with plain
// system calls: it needs no Qt, so a launch can try it before anything heavy starts. The
// listener answers `takenAnswer` once it has the whole message; a listener that does not within
// `wait` (a frozen window) has not taken them, as far as this launch can tell. Fails at once
// when none listens. Blocks at most about three seconds more on a listener that stopped reading
// a long list.
HandOver handOver(const std::filesystem::path& socket,
                  const std::vector<std::filesystem::path>& files,
                  std::chrono::milliseconds wait = answerWait);

}  // namespace veltrin::InstanceSocket
