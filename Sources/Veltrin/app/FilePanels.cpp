#include "Veltrin/app/FilePanels.h"

#include "Veltrin/app/FolderPanel.h"
#include "Veltrin/app/OpenPanel.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin::FilePanels {

std::vector<std::filesystem::path> openFiles(const OpenFilesRequest& request, QWidget* parent) {
    static std::optional<std::filesystem::path> lastFolder;
    OpenPanel panel(request, lastFolder, parent);
    if (panel.exec() != QDialog::Accepted)
        return {};
    lastFolder = panel.files().front().parent_path();
    return panel.files();
}

std::optional<std::filesystem::path> chooseFolder(const SaveFolderRequest& request,
                                                  QWidget* parent) {
    FolderPanel panel(request, parent);
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    return panel.folder();
}

}  // namespace veltrin::FilePanels
