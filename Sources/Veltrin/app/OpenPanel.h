#pragma once

#include <QStringList>
#include <filesystem>
#include <optional>
#include <vector>

#include "Veltrin/app/BrowsePanel.h"

namespace veltrin {

struct OpenFilesRequest;

// The Open panel for adding files (a BrowsePanel): the request's message says what may be added;
// the list holds the folders of the folder open now, which open but are never chosen, and its
// files of the request's types (their extensions in any mix of case); several files may be
// chosen at once, and Ctrl+A in the list chooses every file there. The prompt ("Add") answers
// the files chosen in the list's order, or the file typed in the path when the user typed there
// last; it waits while neither holds anything to add. A folder without such files says so. Main
// thread only.
class OpenPanel : public BrowsePanel {
  public:
    static constexpr const char* title = "Add Files";
    static constexpr const char* nothingThere = "There is no file or folder there. Check the path.";
    static constexpr const char* noFiles = "This folder holds no files Veltrin can add.";

    // Opens `start`, or the user's own folder (BrowsePanel::start); the list's first entry is
    // picked, and the list has the keyboard.
    explicit OpenPanel(const OpenFilesRequest& request,
                       const std::optional<std::filesystem::path>& start = std::nullopt,
                       QWidget* parent = nullptr);

    // Once accepted: the files chosen, in the list's order.
    const std::vector<std::filesystem::path>& files() const { return files_; }

  protected:
    // Names with one of the request's extensions, in any mix of case.
    FolderListing::Accepts fileFilter() const override;
    void confirm() override;
    // Answers the files chosen in the list, when there are any.
    void takePicked() override;
    // Takes a typed file of the request's types; anything else is answered with a sentence.
    void takeTyped(const FolderListing::Place& typed) override;
    void opened() override;
    void pickChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::vector<std::filesystem::path> chosen() const;
    bool anyFileChosen() const;
    void selectEveryFile();
    void refreshPrompt();

    QStringList extensions_;
    std::vector<std::filesystem::path> files_;
};

}  // namespace veltrin
