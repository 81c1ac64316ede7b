#pragma once

#include <QDialog>
#include <filesystem>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace veltrin {

struct SaveFolderRequest;

// The folder panel of saving, a dialog of our own: the request's message (why a folder is
// asked for, and what is saved) in a label inside the dialog, where it can be read whole and a
// screen reader hears it; the folder open now as a path the user may type, with the folders in
// it as a plain list (a double-click or Return opens one), "Up", "Home" and "New Folder…"; and
// "Save Here", which answers the folder open now. The list holds only names read once per
// folder, so the accessibility tree walks it without waiting on a file-system model that is
// still loading. Main thread only.
class FolderPanel : public QDialog {
  public:
    static constexpr const char* title = "Choose a Folder";
    static constexpr const char* noSuchFolder = "There is no folder there. Check the path.";
    static constexpr const char* unreadable = "Veltrin can't read this folder.";
    static constexpr const char* notMade = "The folder couldn't be made here.";

    // Opens the request's start folder, or, without one (an original in a folder the system
    // empties by itself), the user's Pictures folder, else Documents, else the home folder:
    // never the program's working directory.
    FolderPanel(const SaveFolderRequest& request, QWidget* parent = nullptr);

    // The folder open now: what "Save Here" answers.
    const std::filesystem::path& folder() const { return folder_; }
    // Shows `folder` and the folders in it; a path that is no folder leaves the panel where it
    // was and says so.
    void openFolder(const std::filesystem::path& folder);
    // Makes a folder `name` in the folder open now and opens it; a name that cannot be made
    // there leaves the panel where it was and says so.
    void makeFolder(const QString& name);

    // Its parts, for tests and the accessibility tree.
    QLabel* message() const { return message_; }
    QLineEdit* path() const { return path_; }
    QListWidget* folders() const { return folders_; }
    QLabel* note() const { return note_; }
    QPushButton* saveHere() const { return saveHere_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build(const SaveFolderRequest& request);
    void showNote(const QString& text);
    // Opens the typed path, or says it is none.
    void openTyped();
    void acceptTyped();
    void askForNewFolder();

    std::filesystem::path folder_;
    QLabel* message_ = nullptr;
    QLineEdit* path_ = nullptr;
    QListWidget* folders_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* saveHere_ = nullptr;
};

}  // namespace veltrin
