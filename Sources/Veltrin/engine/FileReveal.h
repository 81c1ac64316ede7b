#pragma once

#include <filesystem>

// Showing a file to the user in the file manager. Main thread; needs a running event loop for
// the answer, and returns at once.
namespace veltrin::FileReveal {

// Asks the desktop's file manager over the session bus (org.freedesktop.FileManager1's
// ShowItems) to open the file's folder with the file selected; when no file manager answers,
// opens the folder itself with the desktop's default application.
void show(const std::filesystem::path& file);

}  // namespace veltrin::FileReveal
