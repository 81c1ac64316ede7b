#pragma once

namespace veltrin::Level {

// Name of the quality level inside the sentences that tell why no copy was kept.
inline constexpr const char* title = "Veltrin";
// Default message of a ready result.
inline constexpr const char* publishedMessage = "Veltrin quality · original preserved";

}  // namespace veltrin::Level
