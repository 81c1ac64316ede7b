#pragma once

#include <optional>
#include <string>

// Which feed address the updater may use. A build declares one; only the production address
// is accepted, unless the build carries the test key, which admits an HTTPS feed on any other
// host and never the production host.
namespace veltrin::UpdateFeedPolicy {

inline constexpr const char* production = "https://updates.quorbit.com/veltrin/appcast.xml";

// The declared address when it is acceptable, else none (never a message).
std::optional<std::string> resolve(const std::optional<std::string>& feedURL, bool testBootstrap);

}  // namespace veltrin::UpdateFeedPolicy
