#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace veltrin::VideoShare {

// Lower-case file extensions that make a file a video.
const std::set<std::string>& extensions();
// Largest video source accepted (8 GiB).
inline constexpr std::int64_t sourceLimitBytes = 8'589'934'592;
inline constexpr const char* rulesFileName = "video-share-rules.json";
// Name of the progress file in a work item's scratch folder.
inline constexpr const char* progressFileName = "progress";
inline constexpr double frameTimeTolerance = 0.001;

// Whether the lower-cased extension of the name's last path component is a video extension.
bool isVideoName(std::optional<std::string_view> name);

}  // namespace veltrin::VideoShare
