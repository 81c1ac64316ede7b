/*
 * Splits paths as plain text, without asking the file system. `extension` and `stem` both cut the
 * last component at the dot extensionDot picks, so they agree on where it ends. The views they
 * return point into the caller's text and must not outlive it.
 */
#include "VeltrinCore/base/PathNames.h"

#include <algorithm>
#include <cctype>

namespace veltrin::PathNames {

namespace {

// Position of the dot that starts the extension, or npos.
std::size_t extensionDot(std::string_view component) {
    auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size())
        return std::string_view::npos;
    return dot;
}

}  // namespace

std::string_view lastComponent(std::string_view path) {
    // Stopping at one character keeps "/" and "///" as "/" instead of an empty name.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1)
        return path;
    return path.substr(slash + 1);
}

std::string_view extension(std::string_view path) {
    auto component = lastComponent(path);
    auto dot = extensionDot(component);
    return dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
}

std::string lowercased(std::string_view text) {
    std::string lowered(text);
    // std::tolower is undefined for negative values, hence the unsigned char.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

std::string lowercasedExtension(std::string_view path) {
    return lowercased(extension(path));
}

std::string_view stem(std::string_view path) {
    auto component = lastComponent(path);
    // With no extension, npos as the length takes the whole component.
    return component.substr(0, extensionDot(component));
}

}  // namespace veltrin::PathNames
