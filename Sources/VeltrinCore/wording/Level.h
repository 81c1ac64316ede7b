#pragma once

namespace veltrin::Level {

// Name of the quality level inside the sentences that tell why no copy was kept.
inline constexpr const char* title = "Veltrin";
// Default message of a ready result.
inline constexpr const char* publishedMessage = "Veltrin quality · original preserved";
// Default message of an unchanged result; the row recognises it, exactly, as a file that was
// already light.
inline constexpr const char* keptMessage = "No smaller copy at this quality.";

}  // namespace veltrin::Level
