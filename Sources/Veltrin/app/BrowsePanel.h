#pragma once

#include <QAbstractItemView>
#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Veltrin/app/FolderListing.h"
#include "Veltrin/app/Places.h"

class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace veltrin {

class PanelNote;
class PathCompleter;

// What our file panels share, a dialog of our own rather than the platform's file dialog,
// whose list a screen reader cannot walk truly: the panel's message in a label inside it, where
// it is read whole and heard; the folder open now as a path the user may type, with "Up" and
// "Home"; the folder's entries (FolderListing: its folders, then the files the panel lists) as a
// plain list read once per folder, so the accessibility tree walks it without waiting on a
// file-system model, in columns of name, size and date, sorted by a click on a column's header
// (again: the other way), folders always first, the choice kept from folder to folder; a note
// saying what went wrong; and a row of buttons ending in Cancel and the panel's prompt, the default
// button.
//
// Folders are read off the main thread, on the panels' lane (BackgroundWork), so a slow or stale
// network folder never holds the program: while one is read the note says so and the panel
// answers as before (Cancel closes it), and only the folder asked for last is shown.
//
// What the user acted on last is what the panel acts on: an entry the user picks in the list
// shows its path in the path box (several, the folder's), and the prompt then takes what the
// list picks; anything typed in the path box, by keys or a screen reader, the prompt takes
// instead until the list is picked in again. Return or a double-click on an entry act on the
// list, Return in the path on the path, whatever was acted on before.
//
// Keys: Return in the path opens the folder typed and selects its path, so that the next one
// typed replaces it (any other path is the panel's to take), unless the panel takes it
// (returnInPath); Tab there completes a name typed
// (PathCompleter) and otherwise moves on. Return in the list opens the folder picked there,
// and otherwise takes what the list picks, as a double-click on a file does; Return on a place
// opens it and does nothing else. Backspace in the list, Alt+Up and "Up" open the folder this
// one is in with the folder left picked; Alt+Home the home folder; Ctrl+H shows the hidden
// entries, or hides them again; "/" or "~" typed in the list, or Ctrl+L, go to the path, and
// Down in the path goes to the list and picks its first entry when none is current. The focus
// reaching the list picks nothing, so that Tab on its way to the prompt leaves it saving where it
// did: only a click, an arrow key or a name typed picks. A place or an entry is heard as focused
// only while its list has the focus (FocusedEntry).
// Tab goes from the path to "Up", "Home", the places, the list, then the buttons of the bottom
// row from left to right. Main thread only.
class BrowsePanel : public QDialog {
  public:
    static constexpr const char* unreadable = "Veltrin can't read this folder.";

    // The folder open now: empty until the first one is read.
    const std::filesystem::path& folder() const { return folder_; }
    // Reads `folder` and shows it with its entries; a path that is no folder leaves the panel
    // where it was and says so (`noSuchPlace` of its words). A folder asked for later takes its
    // place, and its answer is dropped.
    void openFolder(const std::filesystem::path& folder);
    // Whether a folder asked for is still being read.
    bool isReading() const { return reading_.has_value(); }
    // Whether this user may make files in the folder open now.
    bool folderWritable() const { return writable_; }
    // Whether the list shows hidden entries (Ctrl+H); it does not at first. Changing it lists
    // the folder open now again.
    bool showsHidden() const { return showsHidden_; }
    void showHidden(bool shows);

    // Its parts, for tests and the accessibility tree.
    QLabel* message() const { return message_; }
    QLineEdit* path() const { return path_; }
    // The list of the folder shown now: each listing is a list of its own, which replaces the
    // one before. Its columns: name, size and date.
    QTreeWidget* entries() const { return entries_; }
    QListWidget* places() const { return places_; }
    QLabel* note() const;
    QPushButton* prompt() const { return prompt_; }

  protected:
    struct Words {
        const char* title;        // short: window managers cut titles to one line
        std::string message;      // shown in the panel
        std::string prompt;       // the default button's title
        const char* listName;     // the list's name for a screen reader, before the folder's
        const char* noSuchPlace;  // said of a typed path that leads nowhere
    };
    using Then = std::function<void()>;

    explicit BrowsePanel(const Words& words, QWidget* parent = nullptr);

    // Opens `start` when it is a folder, else the home folder; without one, the user's Pictures
    // folder, else Documents, else the home folder: never the program's working directory.
    // Called once by the panel's constructor, when its own choices (fileFilter) can be asked.
    void start(const std::optional<std::filesystem::path>& start);
    // Which regular files the list shows, by name; asked on the main thread and run off it, so
    // it holds by value all it needs.
    virtual FolderListing::Accepts fileFilter() const = 0;
    // The prompt was pressed: it takes the path typed when the user typed there last
    // (typedLast), else what the list picks.
    virtual void confirm() = 0;
    // Return in the list or a double-click on an entry, neither on a folder: takes what the list
    // picks, whatever was typed.
    virtual void takePicked() = 0;
    // Return in the path, or the prompt, with a typed path that is no folder: `typed` is where
    // it led (FolderListing::find). Says `noSuchPlace` unless a panel takes such paths.
    virtual void takeTyped(const FolderListing::Place& /*typed*/) { showNote(noSuchPlace_); }
    // Return in the path: opens the typed path when it is a folder, else hands it to takeTyped.
    virtual void returnInPath() { followTyped(); }
    // A folder was opened and listed.
    virtual void opened() {}
    // The entries picked in the list changed.
    virtual void pickChanged() {}
    // How entries are picked in every listing: one at a time unless set.
    void setSelectionMode(QAbstractItemView::SelectionMode mode);

    // Whether the user typed in the path box after the panel last wrote it there and after the
    // user last picked in the list.
    bool typedLast() const { return typed_; }
    // Where `typed` leads, taken from the folder open now ("~" is the home folder).
    std::filesystem::path resolved(QString typed) const;
    // Where the path typed may lead, taken from the folder open now ("~" is the home folder),
    // each in one spelling: as typed, then without the spaces around it.
    std::vector<std::filesystem::path> typedPaths() const;
    // Opens the first of `places` that names anything, when it is a folder; then runs `shown`.
    // Anything else is handed to `elsewhere`, or said with `noSuchPlace` without one. `prepare`,
    // when given, runs first where the places are read (it may wait on the disk too); when it
    // answers false nothing is read, and the first place is handed on as naming nothing.
    void openFirst(std::vector<std::filesystem::path> places, Then shown,
                   std::function<void(const FolderListing::Place&)> elsewhere,
                   std::function<bool()> prepare = {});
    // Opens the typed path when it is a folder, else hands it to takeTyped.
    void followTyped();
    // Runs `action` once the folder being read shows, at once when none is read; dropped when
    // that read leads to no folder or another folder is asked for.
    void afterReading(Then action);
    static bool isFolder(const QTreeWidgetItem& item);
    static std::filesystem::path pathOf(const QTreeWidgetItem& item);
    // The entry picked in the list when it is a folder, else nothing.
    const QTreeWidgetItem* pickedFolder() const;
    // Picks `item` for the user (none: picks nothing), as the keyboard reaching the list does:
    // the path box keeps what it shows, and what was typed stays what the prompt takes.
    void pickQuietly(QTreeWidgetItem* item);
    // Shows `text` in the note, where a screen reader hears it at once.
    void showNote(const QString& text);
    // Buttons the panel adds before Cancel and the prompt, at the left.
    QHBoxLayout* extraButtons() const { return extraButtons_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A folder asked for and not yet shown.
    struct Reading {
        int number;
        QString pathAsked;  // what the path box held when it was asked for
        Then shown;
        std::function<void(const FolderListing::Place&)> elsewhere;
    };

    void build(const Words& words);
    QHBoxLayout* pathRow();
    // Writes `text` in the path box as the panel's own, not typed.
    void writePath(const QString& text);
    // The user picked in the list: the path box shows it.
    void showPick();
    // Return in the list: opens the folder picked, else takes what the list picks.
    void actOnList();
    bool placesKey(const QKeyEvent& key);
    // Orders the keyboard's way through the panel, the list of the folder shown included.
    void orderTabs();
    QWidget* listRow();
    QTreeWidget* newEntries(QWidget* holder);
    // Lists the places the panels' shared look found last, and anew each time it ends.
    void listPlaces();
    void showPlaces(const std::vector<Places::Place>& found);
    QHBoxLayout* buttonRow(const Words& words);
    void addShortcuts();
    void arrived(FolderListing::Place place);
    // Shows the folder `place` with its entries (none: it could not be read), and its path
    // when `showPath`.
    void showFolder(const FolderListing::Place& place, bool showPath);
    void fill(const std::vector<FolderListing::Entry>& entries);
    // Opens the folder this one is in, with this one picked.
    void goUp();
    // Picks the entry leading to `path`, when one does.
    void pick(const std::filesystem::path& path);
    bool listKey(QKeyEvent& key);
    void goToPath(const QString& text);

    std::filesystem::path folder_;
    bool typed_ = false;    // typedLast
    bool writing_ = false;  // the panel writes the path box
    bool ownPick_ = false;  // the panel picks in the list
    bool writable_ = false;
    bool showsHidden_ = false;
    std::optional<Reading> reading_;
    int asked_ = 0;
    const char* listName_ = nullptr;
    QString noSuchPlace_;
    QLabel* message_ = nullptr;
    QLineEdit* path_ = nullptr;
    PathCompleter* completer_ = nullptr;  // made with the panel's choices (start)
    QPushButton* up_ = nullptr;
    QPushButton* home_ = nullptr;
    QListWidget* places_ = nullptr;
    std::vector<Places::Place> placesShown_;
    QHBoxLayout* lists_ = nullptr;  // the places, then the entries
    QTreeWidget* entries_ = nullptr;
    int sortColumn_ = 0;  // the order the user chose by a header, for every listing
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QAbstractItemView::SelectionMode selectionMode_ = QAbstractItemView::SingleSelection;
    PanelNote* note_ = nullptr;
    QHBoxLayout* extraButtons_ = nullptr;
    QDialogButtonBox* buttonBox_ = nullptr;  // Cancel and the prompt, as the desktop orders them
    QPushButton* prompt_ = nullptr;
};

}  // namespace veltrin
