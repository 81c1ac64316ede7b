/*
 * Settles which folder a save goes to and keeps the prompt and the note in step with that choice.
 * Typing, picking and opening a folder all lead to `refreshPrompt`, which calls `refreshNote`.
 * Confirming opens the typed or picked folder first, and `saveInFolderOpen` then makes the last
 * check before the dialog is accepted.
 */
#include "Veltrin/app/FolderPanel.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/wording/PanelWording.h"

namespace veltrin {

namespace fs = std::filesystem;

FolderPanel::FolderPanel(const SaveFolderRequest& request, QWidget* parent)
    : BrowsePanel({title, request.message, request.prompt, "Folders in", noSuchFolder}, parent),
      prompt_(request.prompt) {
    auto* newFolder = new QPushButton("New Folder…", this);
    // Otherwise Return could press this button while it has the focus in the dialog.
    newFolder->setAutoDefault(false);
    connect(newFolder, &QPushButton::clicked, this, &FolderPanel::askForNewFolder);
    extraButtons()->addWidget(newFolder);
    connect(path(), &QLineEdit::textChanged, this, &FolderPanel::refreshPrompt);
    // Comes after the connection above, so a path written from here on refreshes the prompt, and
    // by now virtual calls reach this class's overrides.
    start(request.startFolder);
    // Return as the panel opens saves in the folder open now.
    saveHere()->setFocus();
}

void FolderPanel::makeFolder(const QString& name) {
    const auto trimmed = name.trimmed();
    // These names would lead to something other than a new direct child of the open folder: "a/b",
    // for one, lies a level deeper.
    if (trimmed.isEmpty() || trimmed == "." || trimmed == ".." || trimmed.contains('/')) {
        showNote(notMade);
        return;
    }
    const auto made = folder() / fs::path(trimmed.toStdString());
    openFirst(
        {made}, {}, [this](const FolderListing::Place&) { showNote(notMade); },
        [made] {
            std::error_code error;
            fs::create_directory(made, error);
            // `create_directory` returns false without an error when the folder already exists, so
            // testing the error lets an existing folder simply be opened.
            return !error;
        });
}

FolderListing::Accepts FolderPanel::fileFilter() const {
    return [](const QString&) { return false; };
}

// The order matters: a path typed last wins over a row still picked. With neither, and no folder
// open yet, nothing happens.
void FolderPanel::confirm() {
    afterReading([this] {
        const auto savesThere = [this] { saveInFolderOpen(); };
        if (typedLast())
            openFirst(typedPaths(), savesThere,
                      [this](const FolderListing::Place& typed) { takeTyped(typed); });
        else if (const auto* picked = pickedFolder())
            openFirst({pathOf(*picked)}, savesThere, {});
        else if (!folder().empty())
            saveInFolderOpen();
    });
}

void FolderPanel::takePicked() {
    afterReading([this] {
        if (!folder().empty())
            saveInFolderOpen();
    });
}

// An existing "/home/a/notes.txt" gives "notes.txt: not a folder. Type the path of a folder."
void FolderPanel::takeTyped(const FolderListing::Place& typed) {
    if (!fs::exists(typed.status)) {
        showNote(noSuchFolder);
        return;
    }
    showNote(QString::fromStdString(typed.path.filename().string()) + ": " + notAFolder);
}

void FolderPanel::returnInPath() {
    if (typedLast())
        confirm();
    else
        followTyped();
}

void FolderPanel::saveInFolderOpen() {
    if (folderWritable())
        accept();
    else
        showNote(PanelWording::folderNotWritable);
}

void FolderPanel::opened() {
    refreshPrompt();
}

void FolderPanel::pickChanged() {
    refreshPrompt();
}

// A pick is ignored while a typed path counts, as in `confirm`, so the button never names a folder
// it would not save in. `prompt_` keeps the request's words for putting back.
void FolderPanel::refreshPrompt() {
    const auto* picked = typedLast() ? nullptr : pickedFolder();
    saveHere()->setText(picked ? buttonTitle(PanelWording::saveIn(picked->text(0).toStdString()))
                               : buttonTitle(prompt_));
    refreshNote();
}

void FolderPanel::refreshNote() {
    const bool savesInFolderOpen = !typedLast() && !pickedFolder();
    // Comparing the text keeps other notes, such as `notMade`, from being hidden here. `isHidden`
    // also works before the panel is on screen, when `isVisible` would be false.
    const bool saysNotWritable =
        !note()->isHidden() && note()->text() == PanelWording::folderNotWritable;
    if (savesInFolderOpen && !folderWritable() && note()->isHidden())
        showNote(PanelWording::folderNotWritable);
    else if (!savesInFolderOpen && saysNotWritable)
        note()->hide();
}

void FolderPanel::askForNewFolder() {
    bool confirmed = false;
    const auto name = QInputDialog::getText(
        this, "New Folder", "Name of the new folder:", QLineEdit::Normal, QString(), &confirmed);
    // Tells cancelling from confirming an empty name, which `makeFolder` answers with a note.
    if (confirmed)
        makeFolder(name);
}

}  // namespace veltrin
