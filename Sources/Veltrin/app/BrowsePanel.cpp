#include "Veltrin/app/BrowsePanel.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>
#include <map>

#include "Veltrin/app/FolderListing.h"
#include "Veltrin/app/PanelNote.h"
#include "Veltrin/app/PathCompleter.h"
#include "Veltrin/app/Places.h"
#include "Veltrin/app/PlacesLook.h"
#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/FlatTreeAccessible.h"
#include "Veltrin/base/FocusedEntry.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/FileThumbnail.h"
#include "VeltrinCore/wording/ByteCount.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

// Where each entry of the list leads, in bytes as the file system gives them.
constexpr int pathRole = Qt::UserRole;
constexpr int folderRole = Qt::UserRole + 1;
// What an entry sorts by in the size and date columns.
constexpr int orderRole = Qt::UserRole + 2;

enum Column { nameColumn, sizeColumn, modifiedColumn };

fs::path leadsTo(const QVariant& path) {
    return fs::path(path.toByteArray().toStdString());
}

QString shown(const fs::path& path) {
    return QString::fromStdString(path.string());
}

fs::path given(const QString& text) {
    return fs::path(text.toStdString());
}

// Where the user keeps pictures, then documents, then the home folder: whether each is there is
// for the panels' lane to find out.
std::vector<fs::path> usersOwnFolders() {
    std::vector<fs::path> folders;
    for (const auto location :
         {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
        const auto folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && folder != QDir::homePath())
            folders.push_back(given(folder));
    }
    folders.push_back(given(QDir::homePath()));
    return folders;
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

// An entry of a listing, sorted by the column chosen with the folders first either way round.
class EntryItem : public QTreeWidgetItem {
  public:
    EntryItem(const FolderListing::Entry& entry, const QIcon& icon) {
        setIcon(nameColumn, icon);
        setText(nameColumn, entry.name);
        setData(nameColumn, pathRole, QByteArray::fromStdString(entry.path.native()));
        setData(nameColumn, folderRole, entry.isFolder);
        // Folders and files share one list: a screen reader tells them apart by this.
        setData(nameColumn, Qt::AccessibleDescriptionRole, entry.isFolder ? "Folder" : "File");
        if (!entry.isFolder)
            setText(sizeColumn, QString::fromStdString(fileStyleBytes(entry.bytes)));
        setData(sizeColumn, orderRole, qint64(entry.bytes));
        setText(modifiedColumn, QLocale().toString(entry.modified, QLocale::ShortFormat));
        setData(modifiedColumn, orderRole, entry.modified.toMSecsSinceEpoch());
        setTextAlignment(sizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    }

    // The view sorts the other way round by asking `b < a`: folders stay first only when this
    // knows which way it sorts.
    bool operator<(const QTreeWidgetItem& other) const override {
        const bool folder = data(nameColumn, folderRole).toBool();
        if (folder != other.data(nameColumn, folderRole).toBool())
            return folder != (treeWidget()->header()->sortIndicatorOrder() == Qt::DescendingOrder);
        const int column = treeWidget()->sortColumn();
        if (column != nameColumn) {
            const auto mine = data(column, orderRole).toLongLong();
            const auto theirs = other.data(column, orderRole).toLongLong();
            if (mine != theirs)
                return mine < theirs;
        }
        return FolderListing::sortsBefore(text(nameColumn), other.text(nameColumn));
    }
};

// Each name keeps to the list's width, shortened in the middle where it is longer, so that its
// start and its extension both show; the item's text, which a screen reader reads, stays whole.
class FittingDelegate : public QStyledItemDelegate {
  public:
    explicit FittingDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        auto size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(std::min(size.width(), view_->viewport()->width() - 2 * view_->spacing()));
        return size;
    }

  private:
    QListView* view_;
};

// The selected rows are filled so that their text reads as well as the rest: a desktop's
// highlight, bright in a dark palette, may leave the light text on it hard to read.
void legibleSelection(QAbstractItemView& list) {
    auto colours = list.palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::Highlight,
                         TextColours::fillUnder(colours.color(group, QPalette::HighlightedText),
                                                colours.color(group, QPalette::Highlight)));
    list.setPalette(colours);
}

QListWidget* listOfNames(QWidget* parent) {
    auto* list = new QListWidget(parent);
    FocusedEntry::keep(*list);
    legibleSelection(*list);
    list->setIconSize({16, 16});
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setResizeMode(QListView::Adjust);
    list->setItemDelegate(new FittingDelegate(list));
    return list;
}

// A flat list in columns, the name taking the room the size and date leave, shortened in the
// middle where it is longer; the item's text, which a screen reader reads, stays whole.
QTreeWidget* listOfEntries(QWidget* parent) {
    // Read so that the cells a screen reader met go with the listing they belong to.
    FlatTreeAccessible::install();
    auto* list = new QTreeWidget(parent);
    FocusedEntry::keep(*list);
    legibleSelection(*list);
    list->setHeaderLabels({"Name", "Size", "Modified"});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setIconSize({16, 16});
    list->setTextElideMode(Qt::ElideMiddle);
    auto* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(sizeColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(modifiedColumn, QHeaderView::ResizeToContents);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    return list;
}

}  // namespace

BrowsePanel::BrowsePanel(const Words& words, QWidget* parent) : QDialog(parent) {
    build(words);
}

void BrowsePanel::build(const Words& words) {
    listName_ = words.listName;
    noSuchPlace_ = words.noSuchPlace;
    setWindowTitle(words.title);
    setMinimumSize(560, 420);
    resize(680, 500);

    message_ = new QLabel(QString::fromStdString(words.message), this);
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    // Made in the order a screen reader walks them: the path before the lists.
    auto* path = pathRow();
    auto* lists = listRow();
    note_ = new PanelNote(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(message_);
    layout->addSpacing(4);
    layout->addLayout(path);
    layout->addWidget(lists, 1);
    layout->addWidget(note_);
    layout->addLayout(buttonRow(words));
    addShortcuts();
    listPlaces();
}

QWidget* BrowsePanel::listRow() {
    // The entries' list is replaced at each listing: a holder keeps its place in the tree.
    auto* holder = new QWidget(this);
    places_ = listOfNames(holder);
    places_->setAccessibleName("Places");
    places_->setFixedWidth(150);
    // Return is the panel's (placesKey): the list would pass it on to the prompt too.
    connect(places_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openFolder(leadsTo(item->data(pathRole))); });
    places_->installEventFilter(this);
    lists_ = new QHBoxLayout(holder);
    lists_->setContentsMargins(0, 0, 0, 0);
    lists_->addWidget(places_);
    entries_ = newEntries(holder);
    lists_->addWidget(entries_, 1);
    return holder;
}

QTreeWidget* BrowsePanel::newEntries(QWidget* holder) {
    auto* list = listOfEntries(holder);
    list->setSelectionMode(selectionMode_);
    auto* header = list->header();
    // Sorting starts once the listing is filled (fill), so that it is sorted when shown.
    header->setSortIndicator(sortColumn_, sortOrder_);
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                sortColumn_ = column;
                sortOrder_ = order;
            });
    // The entry stays current by its name, wherever the row was clicked: typing goes on
    // finding entries by name.
    auto* selection = list->selectionModel();
    connect(selection, &QItemSelectionModel::currentChanged, list,
            [selection](const QModelIndex& current) {
                if (current.column() != nameColumn)
                    selection->setCurrentIndex(current.siblingAtColumn(nameColumn),
                                               QItemSelectionModel::NoUpdate);
            });
    list->installEventFilter(this);
    connect(list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (isFolder(*item))
            openFolder(pathOf(*item));
        else
            takePicked();
    });
    // A listing replaced may still report a change as it is taken down: only the one shown
    // counts.
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this, list] {
        if (list != entries_)
            return;
        if (!ownPick_)
            showPick();
        pickChanged();
    });
    return list;
}

void BrowsePanel::setSelectionMode(QAbstractItemView::SelectionMode mode) {
    selectionMode_ = mode;
    entries_->setSelectionMode(mode);
}

// The places come from the look every panel shares, since a drive may keep its answer for long:
// what it found last shows at once, and what it finds next when it does.
void BrowsePanel::listPlaces() {
    auto& look = PlacesLook::shared();
    showPlaces(look.found());
    connect(&look, &PlacesLook::ended, this, [this, &look] { showPlaces(look.found()); });
    look.look();
}

// The list is made anew only when the places changed, keeping the place the user is on.
void BrowsePanel::showPlaces(const std::vector<Places::Place>& found) {
    if (found == placesShown_)
        return;
    placesShown_ = found;
    const auto current =
        places_->currentItem() ? places_->currentItem()->data(pathRole) : QVariant();
    places_->clear();
    const auto* style = this->style();
    for (const auto& place : found) {
        using Kind = Places::Place::Kind;
        const auto icon = place.kind == Kind::home    ? QStyle::SP_DirHomeIcon
                          : place.kind == Kind::drive ? QStyle::SP_DriveHDIcon
                                                      : QStyle::SP_DirIcon;
        auto* item = new QListWidgetItem(style->standardIcon(icon), place.name);
        item->setData(pathRole, QByteArray::fromStdString(place.folder.native()));
        item->setToolTip(shown(place.folder));
        places_->addItem(item);
        if (current.isValid() && item->data(pathRole) == current)
            places_->setCurrentItem(item);
    }
}

QHBoxLayout* BrowsePanel::pathRow() {
    auto* label = new QLabel("Folder:", this);
    path_ = new QLineEdit(this);
    path_->setAccessibleName("Folder");
    label->setBuddy(path_);
    path_->installEventFilter(this);
    connect(path_, &QLineEdit::textChanged, this, [this] {
        if (writing_)
            return;
        typed_ = true;
        // What the list picked no longer counts, and a pick made after this shows as one.
        pickQuietly(nullptr);
    });
    up_ = new QPushButton("Up", this);
    up_->setToolTip("Open the folder this one is in (Alt+Up)");
    connect(up_, &QPushButton::clicked, this, &BrowsePanel::goUp);
    home_ = new QPushButton("Home", this);
    home_->setToolTip("Open your home folder (Alt+Home)");
    connect(home_, &QPushButton::clicked, this, [this] { openFolder(given(QDir::homePath())); });
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(path_, 1);
    for (auto* button : {up_, home_}) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return row;
}

QHBoxLayout* BrowsePanel::buttonRow(const Words& words) {
    auto* buttons = buttonBox_ = new QDialogButtonBox(this);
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
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { goUp(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_H), [this] { showHidden(!showsHidden_); });
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Home), [this] { openFolder(given(QDir::homePath())); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
        path_->setFocus(Qt::ShortcutFocusReason);
        path_->selectAll();
    });
}

void BrowsePanel::start(const std::optional<fs::path>& start) {
    completer_ = new PathCompleter(
        path_, [this](const QString& typed) { return resolved(typed); },
        [accepts = fileFilter()](const fs::path& folder) {
            return FolderListing::read(folder, accepts, true);
        });
    orderTabs();
    const auto home = given(QDir::homePath());
    // A start that is gone leads home at once; one that is no folder, once that is known.
    auto places = start ? std::vector<fs::path>{*start, home} : usersOwnFolders();
    openFirst(std::move(places), {},
              [this, home](const FolderListing::Place&) { openFolder(home); });
}

void BrowsePanel::openFolder(const fs::path& folder) {
    openFirst({folder}, {}, {});
}

void BrowsePanel::goUp() {
    openFirst({folder_.parent_path()}, [this, left = folder_] { pick(left); }, {});
}

void BrowsePanel::pick(const fs::path& path) {
    for (int row = 0; row < entries_->topLevelItemCount(); ++row) {
        auto* item = entries_->topLevelItem(row);
        if (normal(pathOf(*item)) == path) {
            pickQuietly(item);
            entries_->scrollToItem(item);
            return;
        }
    }
}

void BrowsePanel::showHidden(bool shows) {
    showsHidden_ = shows;
    if (!folder_.empty())
        openFolder(folder_);
}

void BrowsePanel::openFirst(std::vector<fs::path> places, Then shown,
                            std::function<void(const FolderListing::Place&)> elsewhere,
                            std::function<bool()> prepare) {
    const int number = ++asked_;
    reading_ = Reading{number, path_->text(), std::move(shown), std::move(elsewhere)};
    showNote("Reading " + nameOf(places.front()) + "\u2026");
    BackgroundWork::panels().run(
        this,
        [places = std::move(places), accepts = fileFilter(), hidden = showsHidden_,
         prepare = std::move(prepare)] {
            if (prepare && !prepare())
                return FolderListing::Place{
                    places.front(), fs::file_status(fs::file_type::not_found), std::nullopt};
            return FolderListing::find(places, accepts, hidden);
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
    showFolder(place, !typed_ || path_->text() == reading.pathAsked);
    if (reading.shown)
        reading.shown();
}

void BrowsePanel::showFolder(const FolderListing::Place& place, bool showPath) {
    folder_ = normal(place.path);
    writable_ = place.writable;
    if (showPath)
        writePath(shown(folder_));
    fill(place.entries.value_or(std::vector<FolderListing::Entry>{}));
    if (place.entries)
        note_->hide();
    else
        showNote(unreadable);
    opened();
}

// Each listing is a list of its own, never changed once shown: a screen reader walking the
// list of the folder left finds it gone, rather than asking it for entries it no longer holds.
void BrowsePanel::fill(const std::vector<FolderListing::Entry>& entries) {
    auto* list = newEntries(entries_->parentWidget());
    list->setAccessibleName(listName_ + (" " + nameOf(folder_)));
    // A listing shows a few pictures many times over: each is drawn once.
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QColor colour = Brand::textAt(list->palette(), 0.55);
    std::map<QString, QIcon> symbols;
    QList<QTreeWidgetItem*> items;
    for (const auto& entry : entries) {
        if (entry.isFolder) {
            items << new EntryItem(entry, folderIcon);
            continue;
        }
        const auto symbol = FileThumbnail::symbol(entry.path);
        auto drawn = symbols.find(symbol);
        if (drawn == symbols.end())
            drawn = symbols.emplace(symbol, Symbols::icon(symbol, colour)).first;
        items << new EntryItem(entry, drawn->second);
    }
    list->addTopLevelItems(items);
    list->setSortingEnabled(true);
    auto* left = entries_;
    // The panel's focus, whether or not its window is active yet.
    const bool hadFocus = focusWidget() == left;
    lists_->replaceWidget(left, list);
    entries_ = list;
    orderTabs();
    list->show();
    lists_->activate();
    // The keyboard stays in the list as it was.
    if (hadFocus)
        list->setFocus(Qt::OtherFocusReason);
    left->hide();
    left->deleteLater();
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

fs::path BrowsePanel::resolved(QString text) const {
    if (text == "~" || text.startsWith("~/"))
        text = QDir::homePath() + text.mid(1);
    const auto path = given(text);
    return normal(path.is_absolute() ? path : folder_ / path);
}

std::vector<fs::path> BrowsePanel::typedPaths() const {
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

bool BrowsePanel::isFolder(const QTreeWidgetItem& item) {
    return item.data(nameColumn, folderRole).toBool();
}

fs::path BrowsePanel::pathOf(const QTreeWidgetItem& item) {
    return leadsTo(item.data(nameColumn, pathRole));
}

const QTreeWidgetItem* BrowsePanel::pickedFolder() const {
    const auto* current = entries_->itemFromIndex(FocusedEntry::current(*entries_));
    if (current && current->isSelected() && isFolder(*current))
        return current;
    return nullptr;
}

void BrowsePanel::pickQuietly(QTreeWidgetItem* item) {
    ownPick_ = true;
    if (item)
        entries_->setCurrentItem(item);
    else
        entries_->clearSelection();
    ownPick_ = false;
}

void BrowsePanel::writePath(const QString& text) {
    typed_ = false;
    writing_ = true;
    path_->setText(text);
    writing_ = false;
}

void BrowsePanel::showPick() {
    const auto picked = entries_->selectedItems();
    writePath(picked.size() == 1 ? shown(pathOf(*picked.front())) : shown(folder_));
}

QLabel* BrowsePanel::note() const {
    return note_;
}

void BrowsePanel::showNote(const QString& text) {
    note_->say(text);
}

void BrowsePanel::goToPath(const QString& text) {
    path_->setFocus(Qt::ShortcutFocusReason);
    path_->setText(text);
}

void BrowsePanel::actOnList() {
    if (const auto* folder = pickedFolder())
        openFolder(pathOf(*folder));
    else
        takePicked();
}

bool BrowsePanel::listKey(QKeyEvent& key) {
    if (isReturn(key)) {
        actOnList();
        return true;
    }
    if (key.key() == Qt::Key_Backspace && key.modifiers() == Qt::NoModifier) {
        goUp();
        return true;
    }
    if ((key.text() == "/" || key.text() == "~") && !(key.modifiers() & Qt::ControlModifier)) {
        goToPath(key.text());
        return true;
    }
    return false;
}

bool BrowsePanel::placesKey(const QKeyEvent& key) {
    if (!isReturn(key))
        return false;
    if (const auto* place = places_->currentItem())
        openFolder(leadsTo(place->data(pathRole)));
    return true;
}

void BrowsePanel::orderTabs() {
    std::vector<QWidget*> chain{path_, up_, home_, places_, entries_};
    for (auto* row : {static_cast<QLayout*>(extraButtons_), buttonBox_->layout()}) {
        for (int index = 0; index < row->count(); ++index) {
            if (auto* button = qobject_cast<QPushButton*>(row->itemAt(index)->widget()))
                chain.push_back(button);
        }
    }
    for (std::size_t next = 1; next < chain.size(); ++next)
        setTabOrder(chain[next - 1], chain[next]);
    // The box of buttons stands for its default button, wherever that lies in its row, so that
    // Tab into the box would reach the prompt before Cancel; its buttons are in the chain
    // themselves.
    buttonBox_->setFocusProxy(nullptr);
}

bool BrowsePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto& key = static_cast<QKeyEvent&>(*event);
    if (watched == entries_ && listKey(key))
        return true;
    if (watched == places_ && placesKey(key))
        return true;
    if (watched == path_ && isReturn(key)) {
        returnInPath();
        return true;
    }
    if (watched == path_ && key.key() == Qt::Key_Tab && key.modifiers() == Qt::NoModifier &&
        typed_ && completer_->complete())
        return true;
    // An arrow key: it picks the entry the list's cursor is on, or the first.
    if (watched == path_ && key.key() == Qt::Key_Down) {
        entries_->setFocus(Qt::TabFocusReason);
        auto* current = entries_->itemFromIndex(FocusedEntry::current(*entries_));
        if (entries_->selectedItems().isEmpty() && entries_->topLevelItemCount() > 0)
            pickQuietly(current ? current : entries_->topLevelItem(0));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace veltrin
