#include "Veltrin/app/OpenPanel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"

namespace veltrin {

namespace fs = std::filesystem;

OpenPanel::OpenPanel(const OpenFilesRequest& request, const std::optional<fs::path>& start,
                     QWidget* parent)
    : BrowsePanel({title, request.message, request.prompt, "Files in", nothingThere}, parent) {
    for (const auto& extension : request.extensions)
        extensions_ << QString::fromStdString(extension).toLower();
    entries()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(entries(), &QListWidget::itemSelectionChanged, this, &OpenPanel::refreshPrompt);
    connect(path(), &QLineEdit::textChanged, this, &OpenPanel::refreshPrompt);
    BrowsePanel::start(start);
    entries()->setFocus();
}

FolderListing::Accepts OpenPanel::fileFilter() const {
    return [extensions = extensions_](const QString& name) {
        const auto dot = name.lastIndexOf('.');
        return dot > 0 && extensions.contains(name.mid(dot + 1).toLower());
    };
}

std::vector<fs::path> OpenPanel::chosen() const {
    std::vector<fs::path> files;
    for (int row = 0; row < entries()->count(); ++row) {
        const auto* item = entries()->item(row);
        if (item->isSelected() && !isFolder(*item))
            files.push_back(pathOf(*item));
    }
    return files;
}

void OpenPanel::confirm() {
    if (pathEdited()) {
        followTyped();
        return;
    }
    files_ = chosen();
    if (!files_.empty())
        accept();
}

void OpenPanel::takeTyped(const FolderListing::Place& typed) {
    if (!fs::exists(typed.status)) {
        showNote(nothingThere);
        return;
    }
    const auto name = QString::fromStdString(typed.path.filename().string());
    if (!fs::is_regular_file(typed.status) || !fileFilter()(name)) {
        showNote(name + ": " + ConsoleReport::notAFile);
        return;
    }
    files_ = {typed.path};
    accept();
}

void OpenPanel::opened() {
    if (entries()->count() > 0)
        entries()->setCurrentRow(0);
    refreshPrompt();
    bool anyFile = false;
    for (int row = 0; row < entries()->count(); ++row)
        anyFile = anyFile || !isFolder(*entries()->item(row));
    // Only when the folder could be read: otherwise the note says so.
    if (!anyFile && note()->isHidden())
        showNote(noFiles);
}

void OpenPanel::selectEveryFile() {
    entries()->clearSelection();
    for (int row = 0; row < entries()->count(); ++row) {
        auto* item = entries()->item(row);
        item->setSelected(!isFolder(*item));
    }
}

// Add waits while there is nothing to add: no file chosen and no other path typed.
void OpenPanel::refreshPrompt() {
    prompt()->setEnabled(!chosen().empty() || pathEdited());
}

bool OpenPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == entries() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        selectEveryFile();
        return true;
    }
    return BrowsePanel::eventFilter(watched, event);
}

}  // namespace veltrin
