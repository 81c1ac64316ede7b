#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "Veltrin/app/FolderListing.h"

class QAbstractItemView;
class QCompleter;
class QLineEdit;
class QStandardItemModel;

namespace veltrin {

// Tab completion of a path typed in a file panel's field, as a desktop's file chooser does it:
// to the name being typed (the text after its last "/") Tab adds what every entry of its folder
// beginning so has in common, and a folder's "/" when it is the only one; where those names part
// at once, the names of the entries that match show in a list under the field, to be chosen by
// the arrows and Return, a click or Tab. A name that is not UTF-8, which cannot be typed, is never
// offered.
//
// Folders are read off the main thread, one at a time, the folder of the path typed so far while
// the user types, so that Tab usually finds it read; otherwise Tab waits for it, and a second Tab
// gives up on it. A folder that cannot be read has nothing to complete; one that never answers
// holds neither the panel nor more than one reader. Main thread only.
class PathCompleter : public QObject {
  public:
    using Entries = std::optional<std::vector<FolderListing::Entry>>;
    // Where the folder part of the text leads (the text up to its last "/", "" for none).
    using Resolve = std::function<std::filesystem::path(const QString& folderTyped)>;
    // The entries of a folder, or nothing when it cannot be read; run off the main thread, so it
    // holds by value all it needs.
    using Read = std::function<Entries(const std::filesystem::path& folder)>;

    PathCompleter(QLineEdit* field, Resolve resolve, Read read);

    // Tab in the field: completes the text, shows the names to choose from, or waits for the
    // folder to be read (the first Tab only), and answers true; answers false when there is
    // nothing to complete (no name typed at the text's end, no entry beginning so, a folder that
    // cannot be read), so that Tab moves on. A Tab that waited completes once the folder is read,
    // or moves on then, when the text is still the same and the field still has the focus.
    bool complete();

    // The list of names to choose from, shown under the field.
    QAbstractItemView* choices() const;

  private:
    struct Typed {
        QString folder;  // up to and with the last "/"
        QString name;    // after it
    };
    static Typed split(const QString& text);
    // Starts reading `folder` when it is neither read nor being read.
    void want(const std::filesystem::path& folder);
    void read(const std::filesystem::path& folder);
    void arrived(const std::filesystem::path& folder, Entries entries);
    // Completes `typed` from the folder read; false when nothing matches.
    bool completeFrom(const Typed& typed);
    void choose(const QString& text);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLineEdit* field_;
    Resolve resolve_;
    Read read_;
    std::optional<std::filesystem::path> folder_;  // the folder read last
    Entries entries_;                              // its entries
    std::optional<std::filesystem::path> reading_;
    std::optional<std::filesystem::path> wanted_;  // the next to read, once reading_ answers
    QString waiting_;                              // the text a Tab waits on
    QStandardItemModel* model_;  // each name offered, with the whole text it completes to
    QCompleter* completer_;
};

}  // namespace veltrin
