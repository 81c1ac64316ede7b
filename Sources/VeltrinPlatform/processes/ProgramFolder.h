#pragma once

#include <filesystem>

namespace veltrin {

// The folder holding the running program, from /proc/self/exe. In the application folder the
// worker's is <root>/Helpers, where it finds its outside tools.
std::filesystem::path programFolder();

}  // namespace veltrin
