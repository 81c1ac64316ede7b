#include "Veltrin/app/BrowsePanel.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "Veltrin/app/FolderListing.h"
#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/FileThumbnail.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

// Where each entry of the list leads, in bytes as the file system gives them.
constexpr int pathRole = Qt::UserRole;
constexpr int folderRole = Qt::UserRole + 1;

QString shown(const fs::path& path) {
    return QString::fromStdString(path.string());
}

fs::path given(const QString& text) {
    return fs::path(text.toStdString());
}

fs::path usersOwnFolder() {
    for (const auto location :
         {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
        const auto folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && folder != QDir::homePath() && QDir(folder).exists())
            return given(folder);
    }
    return given(QDir::homePath());
}

// One spelling of a folder: "/a/b/" and "/a/./b" are "/a/b".
fs::path normal(const fs::path& folder) {
    auto path = folder.lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

bool isReturn(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

// The name a folder is read out by: its last component, or the whole path for "/".
QString nameOf(const fs::path& folder) {
    return shown(folder.has_filename() ? folder.filename() : folder);
}

QListWidgetItem* entryItem(const FolderListing::Entry& entry, const QIcon& icon) {
    auto* item = new QListWidgetItem(icon, entry.name);
    item->setData(pathRole, QByteArray::fromStdString(entry.path.native()));
    item->setData(folderRole, entry.isFolder);
    // Folders and files share one list: a screen reader tells them apart by this.
    item->setData(Qt::AccessibleDescriptionRole, entry.isFolder ? "Folder" : "File");
    return item;
}

}  // namespace

BrowsePanel::BrowsePanel(const Words& words, QWidget* parent) : QDialog(parent) {
    build(words);
}

void BrowsePanel::build(const Words& words) {
    listName_ = words.listName;
    noSuchPlace_ = words.noSuchPlace;
    setWindowTitle(words.title);
    setMinimumSize(480, 420);
    resize(560, 480);

    message_ = new QLabel(QString::fromStdString(words.message), this);
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    entries_ = new QListWidget(this);
    entries_->setIconSize({16, 16});
    entries_->installEventFilter(this);
    connect(entries_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (isFolder(*item))
            openFolder(pathOf(*item));
        else
            prompt_->click();
    });
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    note_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(message_);
    layout->addSpacing(4);
    layout->addLayout(pathRow());
    layout->addWidget(entries_, 1);
    layout->addWidget(note_);
    layout->addLayout(buttonRow(words));
    addShortcuts();
}

QHBoxLayout* BrowsePanel::pathRow() {
    auto* label = new QLabel("Folder:", this);
    path_ = new QLineEdit(this);
    path_->setAccessibleName("Folder");
    label->setBuddy(path_);
    path_->installEventFilter(this);
    auto* up = new QPushButton("Up", this);
    up->setToolTip("Open the folder this one is in (Alt+Up)");
    connect(up, &QPushButton::clicked, this, [this] { openFolder(folder_.parent_path()); });
    auto* home = new QPushButton("Home", this);
    home->setToolTip("Open your home folder (Alt+Home)");
    connect(home, &QPushButton::clicked, this, [this] { openFolder(given(QDir::homePath())); });
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(path_, 1);
    for (auto* button : {up, home}) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return row;
}

QHBoxLayout* BrowsePanel::buttonRow(const Words& words) {
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel)->setAutoDefault(false);
    prompt_ = buttons->addButton(buttonTitle(words.prompt), QDialogButtonBox::AcceptRole);
    prompt_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(prompt_, &QPushButton::clicked, this, [this] { confirm(); });
    extraButtons_ = new QHBoxLayout;
    auto* row = new QHBoxLayout;
    row->addLayout(extraButtons_);
    row->addStretch(1);
    row->addWidget(buttons);
    return row;
}

void BrowsePanel::addShortcuts() {
    const auto shortcut = [this](QKeySequence keys, auto act) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, act);
    };
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { openFolder(folder_.parent_path()); });
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Home), [this] { openFolder(given(QDir::homePath())); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
        path_->setFocus(Qt::ShortcutFocusReason);
        path_->selectAll();
    });
}

void BrowsePanel::start(const std::optional<fs::path>& start) {
    const auto home = given(QDir::homePath());
    // A start that is gone leads home at once; one that is no folder, once that is known.
    openFirst({start.value_or(usersOwnFolder()), home}, {},
              [this, home](const FolderListing::Place&) { openFolder(home); });
}

void BrowsePanel::openFolder(const fs::path& folder) {
    openFirst({folder}, {}, {});
}

void BrowsePanel::openFirst(std::vector<fs::path> places, Then shown,
                            std::function<void(const FolderListing::Place&)> elsewhere) {
    const int number = ++asked_;
    reading_ = Reading{number, path_->text(), std::move(shown), std::move(elsewhere)};
    showNote("Reading " + nameOf(places.front()) + "\u2026");
    BackgroundWork::shared().run(
        this,
        [places = std::move(places), accepts = fileFilter()] {
            return FolderListing::find(places, accepts);
        },
        [this, number](FolderListing::Place place) {
            // Only the folder asked for last is shown.
            if (reading_ && reading_->number == number)
                arrived(std::move(place));
        });
}

void BrowsePanel::arrived(FolderListing::Place place) {
    auto reading = std::move(*reading_);
    reading_.reset();
    if (!fs::is_directory(place.status)) {
        if (reading.elsewhere)
            reading.elsewhere(place);
        else
            showNote(noSuchPlace_);
        return;
    }
    // Whatever was typed while the folder was read stays.
    showFolder(place.path, place.entries, path_->text() == reading.pathAsked);
    if (reading.shown)
        reading.shown();
}

void BrowsePanel::showFolder(const fs::path& folder,
                             const std::optional<std::vector<FolderListing::Entry>>& entries,
                             bool showPath) {
    folder_ = normal(folder);
    shownPath_ = shown(folder_);
    if (showPath)
        path_->setText(shownPath_);
    fill(entries.value_or(std::vector<FolderListing::Entry>{}));
    entries_->setAccessibleName(listName_ + (" " + nameOf(folder_)));
    if (entries)
        note_->hide();
    else
        showNote(unreadable);
    opened();
}

void BrowsePanel::fill(const std::vector<FolderListing::Entry>& entries) {
    // A listing shows a few pictures many times over: each is drawn once.
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QColor colour = Brand::textAt(entries_->palette(), 0.55);
    std::map<QString, QIcon> symbols;
    entries_->clear();
    for (const auto& entry : entries) {
        if (entry.isFolder) {
            entries_->addItem(entryItem(entry, folderIcon));
            continue;
        }
        const auto symbol = FileThumbnail::symbol(entry.path);
        auto drawn = symbols.find(symbol);
        if (drawn == symbols.end())
            drawn = symbols.emplace(symbol, Symbols::icon(symbol, colour)).first;
        entries_->addItem(entryItem(entry, drawn->second));
    }
}

void BrowsePanel::afterReading(Then action) {
    if (!reading_)
        return action();
    reading_->shown = [before = std::move(reading_->shown), action = std::move(action)] {
        if (before)
            before();
        action();
    };
}

bool BrowsePanel::pathEdited() const {
    return path_->text() != shownPath_;
}

std::vector<fs::path> BrowsePanel::typedPaths() const {
    const auto resolved = [this](QString text) {
        if (text == "~" || text.startsWith("~/"))
            text = QDir::homePath() + text.mid(1);
        const auto path = given(text);
        return normal(path.is_absolute() ? path : folder_ / path);
    };
    const auto text = path_->text();
    std::vector<fs::path> paths{resolved(text)};
    // A name may end in a space: the spaces around a path go only when it names nothing.
    if (text.trimmed() != text)
        paths.push_back(resolved(text.trimmed()));
    return paths;
}

void BrowsePanel::followTyped() {
    openFirst(
        typedPaths(),
        [this] {
            // The next path typed takes the place of this one.
            path_->selectAll();
        },
        [this](const FolderListing::Place& typed) { takeTyped(typed); });
}

bool BrowsePanel::isFolder(const QListWidgetItem& item) {
    return item.data(folderRole).toBool();
}

fs::path BrowsePanel::pathOf(const QListWidgetItem& item) {
    return fs::path(item.data(pathRole).toByteArray().toStdString());
}

void BrowsePanel::showNote(const QString& text) {
    note_->setText(text);
    note_->show();
}

void BrowsePanel::goToPath(const QString& text) {
    path_->setFocus(Qt::ShortcutFocusReason);
    path_->setText(text);
}

bool BrowsePanel::listKey(QKeyEvent& key) {
    if (isReturn(key)) {
        const auto* current = entries_->currentItem();
        if (current && current->isSelected() && isFolder(*current))
            openFolder(pathOf(*current));
        else
            prompt_->click();
        return true;
    }
    if (key.key() == Qt::Key_Backspace && key.modifiers() == Qt::NoModifier) {
        openFolder(folder_.parent_path());
        return true;
    }
    if ((key.text() == "/" || key.text() == "~") && !(key.modifiers() & Qt::ControlModifier)) {
        goToPath(key.text());
        return true;
    }
    return false;
}

// Reached by the keyboard, the list picks an entry, so that where Return acts shows.
void BrowsePanel::pickOnFocus(const QFocusEvent& focus) {
    if (focus.reason() != Qt::MouseFocusReason && entries_->selectedItems().isEmpty() &&
        entries_->count() > 0)
        entries_->setCurrentRow(std::max(0, entries_->currentRow()));
}

bool BrowsePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == entries_ && event->type() == QEvent::FocusIn)
        pickOnFocus(static_cast<QFocusEvent&>(*event));
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto& key = static_cast<QKeyEvent&>(*event);
    if (watched == entries_ && listKey(key))
        return true;
    if (watched == path_ && isReturn(key)) {
        followTyped();
        return true;
    }
    if (watched == path_ && key.key() == Qt::Key_Down) {
        entries_->setFocus(Qt::TabFocusReason);
        if (!entries_->currentItem() && entries_->count() > 0)
            entries_->setCurrentRow(0);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace veltrin
