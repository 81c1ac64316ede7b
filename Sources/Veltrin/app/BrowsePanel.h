#pragma once

#include <QDialog>
#include <filesystem>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace veltrin {

// What our file panels share, a dialog of our own rather than the platform's file dialog,
// whose list a screen reader cannot walk truly: the panel's message in a label inside it, where
// it is read whole and heard; the folder open now as a path the user may type, with "Up" and
// "Home"; the folder's entries (FolderListing: its folders, then the files the panel lists) as a
// plain list read once per folder, so the accessibility tree walks it without waiting on a
// file-system model; a note saying what went wrong; and a row of buttons ending in Cancel and
// the panel's prompt, the default button.
//
// Keys: Return in the path opens the folder typed and selects its path, so that the next one
// typed replaces it (any other path is the panel's to take); Return in the list opens the
// folder picked there, and otherwise presses the prompt, as a double-click on a file does;
// Backspace in the list and Alt+Up open the folder this one is in, Alt+Home the home folder;
// "/" or "~" typed in the list, or Ctrl+L, go to the path, and Down in the path goes to the
// list, which picks an entry whenever the keyboard reaches it. Main thread only.
class BrowsePanel : public QDialog {
  public:
    static constexpr const char* unreadable = "Veltrin can't read this folder.";

    // The folder open now.
    const std::filesystem::path& folder() const { return folder_; }
    // Shows `folder` and its entries; a path that is no folder leaves the panel where it was and
    // says so (`noSuchPlace` of its words).
    void openFolder(const std::filesystem::path& folder);

    // Its parts, for tests and the accessibility tree.
    QLabel* message() const { return message_; }
    QLineEdit* path() const { return path_; }
    QListWidget* entries() const { return entries_; }
    QLabel* note() const { return note_; }
    QPushButton* prompt() const { return prompt_; }

  protected:
    struct Words {
        const char* title;        // short: window managers cut titles to one line
        std::string message;      // shown in the panel
        std::string prompt;       // the default button's title
        const char* listName;     // the list's name for a screen reader, before the folder's
        const char* noSuchPlace;  // said of a typed path that leads nowhere
    };

    explicit BrowsePanel(const Words& words, QWidget* parent = nullptr);

    // Opens `start` when it is a folder, else the home folder; without one, the user's Pictures
    // folder, else Documents, else the home folder: never the program's working directory.
    // Called once by the panel's constructor, when its own choices (listsFile) can be asked.
    void start(const std::optional<std::filesystem::path>& start);
    // Whether the list shows a regular file of this name.
    virtual bool listsFile(const QString& name) const = 0;
    // The prompt was pressed (or Return in the list, or a double-click on a file): the path
    // typed, when it is not the folder open now, comes first.
    virtual void confirm() = 0;
    // Return in the path, or the prompt, with a typed path that is no folder.
    virtual void takeTyped(const std::filesystem::path& typed) = 0;
    // A folder was opened and listed.
    virtual void opened() {}

    // The path typed, taken from the folder open now ("~" is the home folder), in one spelling.
    std::filesystem::path typed() const;
    // Opens the typed path when it is a folder, else hands it to takeTyped.
    void followTyped();
    static bool isFolder(const QListWidgetItem& item);
    static std::filesystem::path pathOf(const QListWidgetItem& item);
    void showNote(const QString& text);
    // Buttons the panel adds before Cancel and the prompt, at the left.
    QHBoxLayout* extraButtons() const { return extraButtons_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build(const Words& words);
    QHBoxLayout* pathRow();
    QHBoxLayout* buttonRow(const Words& words);
    void addShortcuts();
    bool listKey(QKeyEvent& key);
    void pickOnFocus(const QFocusEvent& focus);
    void goToPath(const QString& text);

    std::filesystem::path folder_;
    const char* listName_ = nullptr;
    QString noSuchPlace_;
    QLabel* message_ = nullptr;
    QLineEdit* path_ = nullptr;
    QListWidget* entries_ = nullptr;
    QLabel* note_ = nullptr;
    QHBoxLayout* extraButtons_ = nullptr;
    QPushButton* prompt_ = nullptr;
};

}  // namespace veltrin
