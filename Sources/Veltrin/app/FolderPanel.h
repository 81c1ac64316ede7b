#pragma once

#include <string>

#include "Veltrin/app/BrowsePanel.h"

namespace veltrin {

struct SaveFolderRequest;

// The folder panel of saving (a BrowsePanel): the request's message says why a folder is asked
// for and what is saved; the list holds the folders of the folder open now; "New Folder…" makes
// one there and opens it; "Save Here", and Return in the path, answer the folder typed when the
// user typed there last (a path that names no folder is said so in the note, and nothing is
// answered), else the folder picked in the list (the prompt then says "Save in" that folder),
// else the folder open now. Return as the panel opens saves in the folder it opens in, once that
// is read. Every path is read off the main thread (BrowsePanel). A folder this user cannot write
// in is never answered: the note says so, as soon as such a folder shows, and the panel stays
// open. Main thread only.
class FolderPanel : public BrowsePanel {
  public:
    static constexpr const char* title = "Choose a Folder";
    static constexpr const char* noSuchFolder = "There is no folder there. Check the path.";
    // Said after the name of a typed path that names a file, not a folder.
    static constexpr const char* notAFolder = "not a folder. Type the path of a folder.";
    static constexpr const char* notMade = "The folder couldn't be made here.";

    // Opens the request's start folder; without one (an original in a folder the system empties
    // by itself), the user's own folder (BrowsePanel::start).
    explicit FolderPanel(const SaveFolderRequest& request, QWidget* parent = nullptr);

    // Makes a folder `name` in the folder open now and opens it, both off the main thread as a
    // folder is read; a name that cannot be made there leaves the panel where it was and says
    // so.
    void makeFolder(const QString& name);

    QPushButton* saveHere() const { return prompt(); }

  protected:
    FolderListing::Accepts fileFilter() const override;
    // Saves in the folder open now once it is read, or, when a path was typed last or else a
    // folder is picked, in that folder once it is opened; a typed path that is no folder gets
    // the note, and nothing is saved.
    void confirm() override;
    // Return in the list with no folder picked: saves in the folder open now once it is read.
    void takePicked() override;
    // A typed path that names something other than a folder: the note says what it is.
    void takeTyped(const FolderListing::Place& typed) override;
    // Return in a path the user typed saves there, as the prompt does; in a path the panel wrote
    // it opens that folder.
    void returnInPath() override;
    void opened() override;
    void pickChanged() override;

  private:
    void askForNewFolder();
    // Answers the folder open now when this user may write in it; else says why not.
    void saveInFolderOpen();
    // The prompt names the folder it saves in when that is a folder picked in the list.
    void refreshPrompt();
    // The note that the folder open now cannot take the copy shows only while Save Here would
    // save there: a folder picked or a path typed is another folder.
    void refreshNote();

    std::string prompt_;
};

}  // namespace veltrin
