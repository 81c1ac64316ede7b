#pragma once

#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace veltrin {

struct OpenFilesRequest;
struct SaveFolderRequest;

// The engine's two panels, modal over the sheet in front or else over `parent`, both dialogs
// of our own that a screen reader walks whole: the Open panel for adding files (an OpenPanel: the
// request's types, files only, several at once), which opens again in the folder it last added from
// during this run, and the folder panel of saving (a FolderPanel: one folder, which it may create).
// Once a panel closes, the control that opened it has the keyboard focus again. Main thread only.
namespace FilePanels {

std::vector<std::filesystem::path> openFiles(const OpenFilesRequest& request, QWidget* parent);
std::optional<std::filesystem::path> chooseFolder(const SaveFolderRequest& request,
                                                  QWidget* parent);

}  // namespace FilePanels
}  // namespace veltrin
