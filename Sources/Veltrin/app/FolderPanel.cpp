#include "Veltrin/app/FolderPanel.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <vector>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

QString shown(const fs::path& path) {
    return QString::fromStdString(path.string());
}

fs::path given(const QString& text) {
    return fs::path(text.toStdString());
}

std::filesystem::path usersOwnFolder() {
    for (const auto location :
         {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
        const auto folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && folder != QDir::homePath() && QDir(folder).exists())
            return given(folder);
    }
    return given(QDir::homePath());
}

// The order people sort names in: runs of digits by their value ("photo 2" before "photo 10"),
// letters without regard to case, then the names as they are.
bool sortsBefore(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const auto start = i, other = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            const auto left = a.mid(start, i - start).toULongLong();
            const auto right = b.mid(other, j - other).toULongLong();
            if (left != right)
                return left < right;
            continue;
        }
        const auto left = a[i].toCaseFolded(), right = b[j].toCaseFolded();
        if (left != right)
            return left < right;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}

// The names of the folders in `folder` (through links too), hidden ones left out, in the order
// people sort names; nothing when it cannot be read.
std::optional<QStringList> folderNames(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return std::nullopt;
    QStringList names;
    for (const auto& entry : entries) {
        const auto name = QString::fromStdString(entry.path().filename().string());
        std::error_code ignored;
        if (!name.startsWith('.') && entry.is_directory(ignored))
            names << name;
    }
    std::sort(names.begin(), names.end(), sortsBefore);
    return names;
}

// One spelling of a folder: "/a/b/" and "/a/./b" are "/a/b".
fs::path normal(const fs::path& folder) {
    auto path = folder.lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

// "~" and "~/…" name the home folder; a relative path is taken from the folder open now.
fs::path typedPath(const QString& text, const fs::path& from) {
    auto typed = text.trimmed();
    if (typed == "~" || typed.startsWith("~/"))
        typed = QDir::homePath() + typed.mid(1);
    const auto path = given(typed);
    return normal(path.is_absolute() ? path : from / path);
}

bool isReturn(QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

FolderPanel::FolderPanel(const SaveFolderRequest& request, QWidget* parent) : QDialog(parent) {
    build(request);
    const auto start = request.startFolder.value_or(usersOwnFolder());
    std::error_code error;
    openFolder(fs::is_directory(start, error) ? start : given(QDir::homePath()));
}

void FolderPanel::build(const SaveFolderRequest& request) {
    setWindowTitle(title);
    setAccessibleDescription(QString::fromStdString(request.message));
    setMinimumSize(480, 420);
    resize(560, 480);

    message_ = new QLabel(QString::fromStdString(request.message), this);
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);

    auto* pathLabel = new QLabel("Folder:", this);
    path_ = new QLineEdit(this);
    path_->setAccessibleName("Folder");
    pathLabel->setBuddy(path_);
    path_->installEventFilter(this);
    auto* up = new QPushButton("Up", this);
    up->setToolTip("Open the folder this one is in");
    connect(up, &QPushButton::clicked, this, [this] { openFolder(folder_.parent_path()); });
    auto* home = new QPushButton("Home", this);
    home->setToolTip("Open your home folder");
    connect(home, &QPushButton::clicked, this, [this] { openFolder(given(QDir::homePath())); });
    for (auto* button : {up, home})
        button->setAutoDefault(false);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(up);
    pathRow->addWidget(home);

    folders_ = new QListWidget(this);
    folders_->installEventFilter(this);
    connect(folders_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openFolder(folder_ / given(item->text())); });

    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    note_->hide();

    auto* newFolder = new QPushButton("New Folder…", this);
    newFolder->setAutoDefault(false);
    connect(newFolder, &QPushButton::clicked, this, &FolderPanel::askForNewFolder);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel)->setAutoDefault(false);
    saveHere_ = buttons->addButton(buttonTitle(request.prompt), QDialogButtonBox::AcceptRole);
    saveHere_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(saveHere_, &QPushButton::clicked, this, &FolderPanel::acceptTyped);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(newFolder);
    buttonRow->addStretch(1);
    buttonRow->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(message_);
    layout->addSpacing(4);
    layout->addLayout(pathRow);
    layout->addWidget(folders_, 1);
    layout->addWidget(note_);
    layout->addLayout(buttonRow);
    // Return as the panel opens saves in the folder open now; the list picks its first folder as
    // soon as it has the focus.
    saveHere_->setFocus();
}

void FolderPanel::openFolder(const fs::path& folder) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) {
        showNote(noSuchFolder);
        return;
    }
    folder_ = normal(folder);
    path_->setText(shown(folder_));
    folders_->clear();
    const auto names = folderNames(folder_);
    const auto icon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const auto& name : names.value_or(QStringList{}))
        new QListWidgetItem(icon, name, folders_);
    const auto name = folder_.has_filename() ? folder_.filename() : folder_;
    folders_->setAccessibleName("Folders in " + shown(name));
    if (names)
        note_->hide();
    else
        showNote(unreadable);
}

void FolderPanel::makeFolder(const QString& name) {
    const auto trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == "." || trimmed == ".." || trimmed.contains('/')) {
        showNote(notMade);
        return;
    }
    const auto made = folder_ / given(trimmed);
    std::error_code error;
    fs::create_directory(made, error);
    if (error) {
        showNote(notMade);
        return;
    }
    openFolder(made);
}

void FolderPanel::showNote(const QString& text) {
    note_->setText(text);
    note_->show();
}

void FolderPanel::openTyped() {
    openFolder(typedPath(path_->text(), folder_));
}

void FolderPanel::acceptTyped() {
    const auto typed = typedPath(path_->text(), folder_);
    if (typed != folder_) {
        openFolder(typed);
        if (folder_ != typed)
            return;
    }
    accept();
}

void FolderPanel::askForNewFolder() {
    bool confirmed = false;
    const auto name = QInputDialog::getText(
        this, "New Folder", "Name of the new folder:", QLineEdit::Normal, QString(), &confirmed);
    if (confirmed)
        makeFolder(name);
}

// Return in the path opens the folder typed, and on a folder picked in the list opens that
// folder; neither saves. Elsewhere Return presses "Save Here".
bool FolderPanel::eventFilter(QObject* watched, QEvent* event) {
    if (isReturn(event)) {
        if (watched == path_) {
            openTyped();
            return true;
        }
        const auto picked = folders_->selectedItems();
        if (watched == folders_ && !picked.isEmpty()) {
            openFolder(folder_ / given(picked.front()->text()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace veltrin
