#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "VeltrinCore/video/VideoRules.h"

namespace veltrin::VideoShare {

// Lower-case file extensions that make a file a video.
const std::set<std::string>& extensions();
// Largest video source accepted (8 GiB).
inline constexpr std::int64_t sourceLimitBytes = 8'589'934'592;
inline constexpr const char* rulesFileName = "video-share-rules.json";
// Name of the progress file in a work item's scratch folder.
inline constexpr const char* progressFileName = "progress";
inline constexpr double frameTimeTolerance = 0.001;
// How far (seconds) a copy's sound may drift from where its source plays it before it is put
// back in place: more than coarse time stamps round, far less than a packet of sound.
inline constexpr double soundTimeTolerance = 0.002;
// The least delay (seconds) before a copy's sound that FFmpeg's muxer writes as an empty edit
// (it counts whole milliseconds).
inline constexpr double soundLeastDelay = 0.002;
// How far (seconds) past where its track says it ends a copy reads a source's sound, as much as
// the mux of the copy's picture reads on: a track's stated length may fall a little short.
inline constexpr double soundOverrun = 2.0;
// How much of the sound ahead of the first sample a copy plays is carried to prime the
// decoder (seconds), as much as FFmpeg's demuxer reads ahead of an edit.
inline constexpr double soundPreroll = 1.0;

// Whether the lower-cased extension of the name's last path component is a video extension.
bool isVideoName(std::optional<std::string_view> name);

// The rules for the program whose executable file is `executable`: the first valid file among
// "Resources/video-share-rules.json" in the parent of the executable's folder, then
// `environmentPath` (the value of VELTRIN_VIDEO_RULES, when set) as it stands, then the file
// beside the executable. Unreadable, undecodable and invalid files are passed over silently;
// nothing when none is valid. Each file is read through `read` (the platform's contentsOf:
// the whole content, or nothing when it cannot be read), afresh on every call.
using ReadFile = std::function<std::optional<std::string>(const std::filesystem::path&)>;
std::optional<VideoRules> loadRules(const std::filesystem::path& executable,
                                    std::optional<std::string_view> environmentPath,
                                    const ReadFile& read);

}  // namespace veltrin::VideoShare
