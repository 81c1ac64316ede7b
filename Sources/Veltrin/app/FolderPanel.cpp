#include "Veltrin/app/FolderPanel.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include "Veltrin/engine/QueueModel.h"

namespace veltrin {

namespace fs = std::filesystem;

FolderPanel::FolderPanel(const SaveFolderRequest& request, QWidget* parent)
    : BrowsePanel({title, request.message, request.prompt, "Folders in", noSuchFolder}, parent) {
    auto* newFolder = new QPushButton("New Folder…", this);
    newFolder->setAutoDefault(false);
    connect(newFolder, &QPushButton::clicked, this, &FolderPanel::askForNewFolder);
    extraButtons()->addWidget(newFolder);
    start(request.startFolder);
    // Return as the panel opens saves in the folder open now; the list picks its first folder as
    // soon as it has the focus.
    saveHere()->setFocus();
}

void FolderPanel::makeFolder(const QString& name) {
    const auto trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == "." || trimmed == ".." || trimmed.contains('/')) {
        showNote(notMade);
        return;
    }
    const auto made = folder() / fs::path(trimmed.toStdString());
    std::error_code error;
    fs::create_directory(made, error);
    if (error) {
        showNote(notMade);
        return;
    }
    openFolder(made);
}

FolderListing::Accepts FolderPanel::fileFilter() const {
    return [](const QString&) { return false; };
}

void FolderPanel::confirm() {
    afterReading([this] {
        if (pathEdited())
            openFirst(typedPaths(), [this] { accept(); }, {});
        else if (!folder().empty())
            accept();
    });
}

void FolderPanel::askForNewFolder() {
    bool confirmed = false;
    const auto name = QInputDialog::getText(
        this, "New Folder", "Name of the new folder:", QLineEdit::Normal, QString(), &confirmed);
    if (confirmed)
        makeFolder(name);
}

}  // namespace veltrin
