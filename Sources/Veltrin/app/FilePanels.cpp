/*
 * Runs a modal dialog and turns its outcome into a plain value: what was accepted, or an empty
 * result on cancel. Focus is noted before the panel exists and given back once it closes.
 */
#include "Veltrin/app/FilePanels.h"

#include "Veltrin/app/FolderPanel.h"
#include "Veltrin/app/OpenPanel.h"
#include "Veltrin/base/FocusReturn.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin::FilePanels {

std::vector<std::filesystem::path> openFiles(const OpenFilesRequest& request, QWidget* parent) {
    static std::optional<std::filesystem::path> lastFolder;
    const FocusReturn focus;
    OpenPanel panel(request, lastFolder, FocusReturn::over(parent));
    const bool chosen = panel.exec() == QDialog::Accepted;
    // Stands before the early return so that cancelling gives the focus back too.
    focus.restore();
    if (!chosen)
        return {};
    // `front()` relies on an accepted panel holding at least one file. Cancelling never gets here,
    // so the remembered folder stays.
    lastFolder = panel.files().front().parent_path();
    return panel.files();
}

std::optional<std::filesystem::path> chooseFolder(const SaveFolderRequest& request,
                                                  QWidget* parent) {
    const FocusReturn focus;
    FolderPanel panel(request, FocusReturn::over(parent));
    const bool chosen = panel.exec() == QDialog::Accepted;
    focus.restore();
    if (!chosen)
        return std::nullopt;
    return panel.folder();
}

}  // namespace veltrin::FilePanels
