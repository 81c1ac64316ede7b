#include "Veltrin/app/OpenPanel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/base/PathNames.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"

namespace veltrin {

namespace fs = std::filesystem;

OpenPanel::OpenPanel(const OpenFilesRequest& request, const std::optional<fs::path>& start,
                     QWidget* parent)
    : BrowsePanel({title, request.message, request.prompt, "Files in", nothingThere}, parent) {
    for (const auto& extension : request.extensions)
        extensions_ << QString::fromStdString(extension).toLower();
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(path(), &QLineEdit::textChanged, this, &OpenPanel::refreshPrompt);
    BrowsePanel::start(start);
    entries()->setFocus();
}

FolderListing::Accepts OpenPanel::fileFilter() const {
    return [extensions = extensions_](const QString& name) {
        const auto extension = PathNames::lowercasedExtension(name.toStdString());
        return !extension.empty() && extensions.contains(QString::fromStdString(extension));
    };
}

std::vector<fs::path> OpenPanel::chosen() const {
    auto rows = entries()->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    std::vector<fs::path> files;
    for (const auto& row : rows) {
        const auto* item = entries()->topLevelItem(row.row());
        if (!isFolder(*item))
            files.push_back(pathOf(*item));
    }
    return files;
}

// Files follow folders, so a range of the selection holds a file exactly when its last entry
// is one.
bool OpenPanel::anyFileChosen() const {
    const auto ranges = entries()->selectionModel()->selection();
    return std::any_of(ranges.begin(), ranges.end(), [this](const QItemSelectionRange& range) {
        return !isFolder(*entries()->topLevelItem(range.bottom()));
    });
}

void OpenPanel::confirm() {
    if (typedLast())
        followTyped();
    else
        takePicked();
}

void OpenPanel::takePicked() {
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

void OpenPanel::pickChanged() {
    refreshPrompt();
}

void OpenPanel::opened() {
    const int count = entries()->topLevelItemCount();
    if (count > 0)
        pickQuietly(entries()->topLevelItem(0));
    refreshPrompt();
    // Files follow folders. Only when the folder could be read: otherwise the note says so.
    const bool anyFile = count > 0 && !isFolder(*entries()->topLevelItem(count - 1));
    if (!anyFile && note()->isHidden())
        showNote(noFiles);
}

// Files follow folders: they are chosen as one range, in one change of the selection, which
// stays quick with thousands of them.
void OpenPanel::selectEveryFile() {
    auto* list = entries();
    int first = 0;
    const int count = list->topLevelItemCount();
    while (first < count && isFolder(*list->topLevelItem(first)))
        ++first;
    if (first == count) {
        list->clearSelection();
        return;
    }
    const auto* model = list->model();
    list->selectionModel()->select(
        QItemSelection(model->index(first, 0), model->index(count - 1, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Add waits while there is nothing to add: no path typed, or no file chosen in the list when
// the list was picked in last.
void OpenPanel::refreshPrompt() {
    prompt()->setEnabled(typedLast() ? !path()->text().trimmed().isEmpty() : anyFileChosen());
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
