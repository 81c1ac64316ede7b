#pragma once

#include <string>
#include <string_view>

// File names read the way users see them: the last path component, its extension and its stem.
namespace veltrin::PathNames {

// The last component of a path, ignoring trailing slashes ("/a/b.png/" gives "b.png").
std::string_view lastComponent(std::string_view path);
// The text after the last dot of the last component, as written. A leading dot (a hidden
// file such as ".png") or a trailing dot is no extension, which gives "".
std::string_view extension(std::string_view path);
// `text` with its ASCII letters in lower case and every other byte as it is.
std::string lowercased(std::string_view text);
// `extension` in lower case (ASCII letters only).
std::string lowercasedExtension(std::string_view path);
// The last component without its extension and its dot ("holiday.photo.png" gives
// "holiday.photo"); the whole component when it has no extension.
std::string_view stem(std::string_view path);

}  // namespace veltrin::PathNames
