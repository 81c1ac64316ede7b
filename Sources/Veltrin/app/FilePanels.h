#pragma once

#include <filesystem>
#include <optional>
#include <vector>

class QFileDialog;
class QWidget;

namespace veltrin {

struct OpenFilesRequest;
struct SaveFolderRequest;

// The engine's two panels, modal over `parent`: the Open panel for adding files, the platform's
// file dialog (its extensions in either case, files only, several at once), and the folder
// panel of saving, a FolderPanel (one folder, which it may create). Main thread only.
namespace FilePanels {

std::vector<std::filesystem::path> openFiles(const OpenFilesRequest& request, QWidget* parent);
std::optional<std::filesystem::path> chooseFolder(const SaveFolderRequest& request,
                                                  QWidget* parent);

// Sets `dialog` up as the Open panel of `request`: one filter with a short title whose patterns
// match each extension in any mix of case.
void prepareOpenPanel(QFileDialog& dialog, const OpenFilesRequest& request);

}  // namespace FilePanels
}  // namespace veltrin
