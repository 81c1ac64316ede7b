#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace veltrin::InstallFolderName {

// Whether a release's display version may name its folder in a self-contained install: a plain
// name of letters, digits, ".", "-" and "_", at most 64 characters, never "." or ".." nor
// "current", the name of the link to the running version.
constexpr bool isAcceptable(std::string_view version) {
    return !version.empty() && version.size() <= 64 && version != "." && version != ".." &&
           version != "current" && std::all_of(version.begin(), version.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '-' || c == '_';
           });
}

}  // namespace veltrin::InstallFolderName
