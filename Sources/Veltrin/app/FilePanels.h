#pragma once

#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace veltrin {

struct OpenFilesRequest;
struct SaveFolderRequest;

// The engine's two panels as the platform's file dialogs, modal over `parent`: the Open panel
// for adding files (its extensions in either case, files only, several at once) and the folder
// panel of saving (one folder, which it may create). Main thread only.
namespace FilePanels {

std::vector<std::filesystem::path> openFiles(const OpenFilesRequest& request, QWidget* parent);
std::optional<std::filesystem::path> chooseFolder(const SaveFolderRequest& request,
                                                  QWidget* parent);

}  // namespace FilePanels
}  // namespace veltrin
