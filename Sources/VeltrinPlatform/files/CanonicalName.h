#pragma once

#include <filesystem>

namespace veltrin {

// The one name of a file given by a path, however the path was written ("twice.jpg",
// "./twice.jpg", "photos/../twice.jpg"): absolute (a relative path is taken from the current
// folder), its folder with ".", ".." and links resolved as far as the folder exists, and its
// own last component kept as given, so a link keeps its own name. Every byte of a name that
// is not UTF-8 is kept.
std::filesystem::path canonicalName(const std::filesystem::path& file);

}  // namespace veltrin
