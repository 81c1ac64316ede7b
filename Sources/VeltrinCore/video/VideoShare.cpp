/*
 * Recognises videos by file extension and picks the rules from an ordered list of places, leaving
 * the file access to the caller's read function.
 */
#include "VeltrinCore/video/VideoShare.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace veltrin::VideoShare {

const std::set<std::string>& extensions() {
    static const std::set<std::string> videoExtensions{"mp4", "mov", "m4v"};
    return videoExtensions;
}

bool isVideoName(std::optional<std::string_view> name) {
    if (!name)
        return false;
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole name.
    // Cutting the folders off first stops the dot in "clips.mp4/readme" from counting.
    auto lastComponent = name->substr(name->rfind('/') + 1);
    auto dot = lastComponent.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension(lastComponent.substr(dot + 1));
    // The unsigned char parameter matters, as std::tolower is undefined for most negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extensions().contains(extension);
}

std::optional<VideoRules> loadRules(const std::filesystem::path& executable,
                                    std::optional<std::string_view> environmentPath,
                                    const ReadFile& read) {
    auto folder = executable.parent_path();
    // For /opt/app/bin/tool this is /opt/app/Resources.
    std::vector<std::filesystem::path> places{folder.parent_path() / "Resources" / rulesFileName};
    if (environmentPath)
        places.emplace_back(*environmentPath);
    places.push_back(folder / rulesFileName);
    for (const auto& place : places) {
        auto text = read(place);
        if (auto rules = text ? VideoRules::fromText(*text) : std::nullopt)
            return rules;
    }
    return std::nullopt;
}

}  // namespace veltrin::VideoShare
