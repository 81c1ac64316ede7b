#pragma once

#include <QObject>
#include <filesystem>
#include <functional>

// Showing a file to the user in the file manager. Main thread; needs a running event loop for
// the answer, and returns at once.
namespace veltrin::FileReveal {

// Called once on the main thread with whether anything showed the file.
using Answered = std::function<void(bool shown)>;

// Asks the desktop's file manager over the session bus (org.freedesktop.FileManager1's
// ShowItems) to open the file's folder with the file selected; when no file manager answers,
// opens the folder itself with the desktop's opener. `answered` runs once either has shown it
// or both failed, unless `receiver` is gone by then.
void show(const std::filesystem::path& file, QObject* receiver, Answered answered);

}  // namespace veltrin::FileReveal
