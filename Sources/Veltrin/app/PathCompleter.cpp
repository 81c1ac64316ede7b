/*
 * Completes the last part of a typed path from the listing of one folder, held in folder_ and
 * entries_. Edits and Tabs both ask for a folder through want, which starts a background read or
 * queues behind the one under way. When a read ends, arrived stores it, finishes a Tab that waited
 * for that folder and then starts the queued read. completeFrom either extends the text in the
 * field or opens the popup, whose choice replaces the whole text.
 */
#include "Veltrin/app/PathCompleter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <utility>

#include "Veltrin/base/BackgroundWork.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

// Where each name offered keeps the whole text it completes to.
constexpr int textRole = Qt::UserRole;

// How many characters `a` and `b` begin with alike, never ending inside a character that takes
// two.
qsizetype sharedStart(const QString& a, const QString& b) {
    qsizetype shared = 0;
    while (shared < a.size() && shared < b.size() && a[shared] == b[shared])
        ++shared;
    // Two emoji can share their first UTF-16 unit and differ in the second; that lone half is
    // given back, so a count of 1 becomes 0.
    if (shared > 0 && shared < a.size() && a[shared - 1].isHighSurrogate())
        --shared;
    return shared;
}

// Whether a name can be typed: one that is not UTF-8 shows replacement marks instead.
bool typeable(const FolderListing::Entry& entry) {
    return entry.name.toStdString() == entry.path.filename().string();
}

}  // namespace

PathCompleter::PathCompleter(QLineEdit* field, Resolve resolve, Read read)
    : QObject(field),
      field_(field),
      resolve_(std::move(resolve)),
      read_(std::move(read)),
      model_(new QStandardItemModel(this)),
      completer_(new QCompleter(model_, this)) {
    // The model is refilled with the matches alone before each showing, so the completer must not
    // filter them again.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setCompletionRole(textRole);
    // Attached by setWidget rather than the field's setCompleter, so the list opens only when
    // completeFrom asks for it.
    completer_->setWidget(field_);
    // After the completer's own filter, so that this one sees the popup's keys first.
    completer_->popup()->installEventFilter(this);
    field_->installEventFilter(this);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            &PathCompleter::choose);
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        completer_->popup()->hide();
        want(resolve_(split(text).folder));
    });
}

QAbstractItemView* PathCompleter::choices() const {
    return completer_->popup();
}

PathCompleter::Typed PathCompleter::split(const QString& text) {
    // "/home/an" splits into "/home/" and "an". Without a slash the index is -1, which leaves the
    // folder empty and the name the whole text.
    const auto slash = text.lastIndexOf('/');
    return {text.left(slash + 1), text.mid(slash + 1)};
}

bool PathCompleter::complete() {
    const auto text = field_->text();
    const auto typed = split(text);
    if (typed.name.isEmpty() || field_->cursorPosition() != text.size() ||
        field_->hasSelectedText()) {
        waiting_.clear();
        return false;
    }
    const auto folder = resolve_(typed.folder);
    // A folder whose read failed matches here too, with entries_ empty, so completeFrom answers
    // false and Tab moves on without another read.
    if (folder_ == folder) {
        waiting_.clear();
        return completeFrom(typed);
    }
    // A second Tab gives up on a folder that keeps its answer.
    if (std::exchange(waiting_, QString()) == text)
        return false;
    // The whole text is kept, not just the folder, so that arrived can tell whether the user has
    // typed on since.
    waiting_ = text;
    want(folder);
    return true;
}

void PathCompleter::want(const fs::path& folder) {
    if (folder_ == folder || reading_ == folder)
        return;
    // Only the latest folder is queued: typing on through several during one slow read skips those
    // in between.
    if (reading_)
        wanted_ = folder;
    else
        read(folder);
}

void PathCompleter::read(const fs::path& folder) {
    reading_ = folder;
    BackgroundWork::panels().run(
        this, [read = read_, folder] { return read(folder); },
        [this, folder](Entries entries) { arrived(folder, std::move(entries)); });
}

void PathCompleter::arrived(const fs::path& folder, Entries entries) {
    // Cleared before want is called below, which would otherwise queue the next folder with no
    // read left to start it.
    reading_.reset();
    folder_ = folder;
    entries_ = std::move(entries);
    // A Tab waiting on another folder is left waiting; its folder is the queued one.
    if (!waiting_.isEmpty() && resolve_(split(waiting_).folder) == folder) {
        const auto text = std::exchange(waiting_, QString());
        // Tab moves on as it would have, had the folder been read already.
        if (field_->text() == text && field_->window()->focusWidget() == field_ &&
            !completeFrom(split(text)))
            QCoreApplication::postEvent(field_, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, {}));
    }
    if (wanted_)
        want(*std::exchange(wanted_, std::nullopt));
}

bool PathCompleter::completeFrom(const Typed& typed) {
    if (!entries_)
        return false;
    std::vector<const FolderListing::Entry*> matches;
    for (const auto& entry : *entries_) {
        if (entry.name.startsWith(typed.name) && typeable(entry))
            matches.push_back(&entry);
    }
    if (matches.empty())
        return false;
    // With "re" typed, "report-may" and "report-june" have "report-" in common, so "port-" is
    // inserted. The next Tab finds nothing to add and lists both.
    auto common = matches.front()->name;
    for (const auto* match : matches)
        common.truncate(sharedStart(common, match->name));
    if (matches.size() == 1 && matches.front()->isFolder)
        common += '/';
    if (common.size() > typed.name.size()) {
        field_->insert(common.mid(typed.name.size()));
        return true;
    }
    // The single match is a file typed in full; a folder would have gained its "/" above.
    if (matches.size() == 1)
        return false;
    model_->clear();
    for (const auto* match : matches) {
        const auto name = match->name + (match->isFolder ? "/" : "");
        auto* choice = new QStandardItem(name);
        // The list shows the bare name, while choosing it needs the folder as typed too: "/home/"
        // and "anna/" give "/home/anna/".
        choice->setData(typed.folder + name, textRole);
        choice->setEditable(false);
        model_->appendRow(choice);
    }
    completer_->setCompletionPrefix(field_->text());
    completer_->complete();
    return true;
}

void PathCompleter::choose(const QString& text) {
    completer_->popup()->hide();
    // Inserting over the selection replaces the text as an edit that can be undone; setText would
    // clear the undo history.
    field_->selectAll();
    field_->insert(text);
}

bool PathCompleter::eventFilter(QObject* watched, QEvent* event) {
    // A folder listed before the field had the focus may have changed since.
    if (watched == field_ && event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // Dropped together, since entries_ has meaning only for the folder in folder_. Focus
        // handed back by a closing popup is excepted, so choosing from the list keeps the listing.
        folder_.reset();
        entries_.reset();
    }
    if (watched == completer_->popup() && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<QKeyEvent&>(*event);
        if (key.key() == Qt::Key_Tab && key.modifiers() == Qt::NoModifier) {
            // With no row picked yet, Tab takes the first one.
            const auto current = choices()->currentIndex();
            choose(
                model_->index(current.isValid() ? current.row() : 0, 0).data(textRole).toString());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace veltrin
