/*
 * Builds the File, Window and Help menus on the main window's menu bar and keeps their commands in
 * step with the queue, the focused row and the updater. The row commands hold no job: when
 * triggered they read the list's focus and pass that job to the queue. Changes in the queue, the
 * focus or the updater all lead to refresh, which works out enabled states and tooltips anew.
 */
#include "Veltrin/shell/AppMenus.h"

#include <QAction>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenuBar>
#include <QUrl>

#include "Veltrin/updates/UpdateController.h"
#include "Veltrin/updates/WhatsNewController.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/JobList.h"
#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/domain/SourceCheck.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"

namespace veltrin {

AppMenus::AppMenus(QMainWindow& window, ContentView& content, WindowQueue& queue,
                   UpdateController* updates, WhatsNewController* whatsNew, Actions actions)
    : QObject(&window),
      window_(window),
      content_(content),
      queue_(&queue),
      updates_(updates),
      whatsNew_(whatsNew),
      actions_(std::move(actions)) {
    auto* bar = window.menuBar();
    makeFile(bar->addMenu("&File"));
    auto* windows = bar->addMenu("&Window");
    auto* show = windows->addAction("Veltrin Window", this, [this] { actions_.showWindow(); });
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    makeHelp(bar->addMenu("&Help"));
    // Connected only after the menus are built, because refresh dereferences the actions that
    // makeFile and makeHelp store.
    connect(&queue, &WindowQueue::changed, this, &AppMenus::refresh);
    connect(content.list(), &JobList::focusChanged, this, &AppMenus::refresh);
    // Without an update controller, refresh keeps Check for Updates disabled.
    if (updates)
        connect(updates, &UpdateController::changed, this, &AppMenus::refresh);
    refresh();
}

void AppMenus::makeFile(QMenu* menu) {
    addFiles_ = menu->addAction("Add Files…", this, [this] { content_.chooseFiles(); });
    addFiles_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    makeRowCommands(menu);
    menu->addSeparator();
    auto* quit = menu->addAction("Quit", this, [this] { actions_.quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
}

void AppMenus::makeRowCommands(QMenu* menu) {
    // Read when a command fires, not when the menu is built, so the command acts on the row
    // focused at that moment.
    auto focused = [this] { return content_.list()->focused(); };
    menu->addSeparator();
    preview_ = menu->addAction("Preview", this, [this, focused] {
        // Asked again here because the enabled state dates from the last refresh.
        if (const auto job = focused(); job && queue_ && queue_->canPreview(*job))
            queue_->setPreview(*job);
    });
    preview_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    save_ = menu->addAction("Save", this, [this, focused] {
        // No slot is named, unlike in the preview sheet, which passes the copy it shows.
        if (const auto job = focused(); job && queue_)
            queue_->save(*job, std::nullopt, false);
    });
    save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save_->setToolTip(QString::fromStdString(SaveHint::one(std::nullopt)));
    remove_ = menu->addAction("Remove from List", this, [this, focused] {
        if (const auto job = focused(); job && queue_)
            queue_->removeOrCancel(*job);
    });
    remove_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Backspace)});
    menu->addSeparator();
    saveAll_ = menu->addAction("Save All", this, [this] {
        if (queue_)
            queue_->saveAll();
    });
    saveAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    clear_ = menu->addAction("Clear Finished", this, [this] {
        if (queue_)
            queue_->clear();
    });
    clear_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // Qt menus hide action tooltips by default; without this the hints set in refresh would not
    // show here.
    menu->setToolTipsVisible(true);
}

void AppMenus::makeHelp(QMenu* menu) {
    menu->addAction("What's New in Veltrin", this, [this] {
        actions_.showWindow();
        if (whatsNew_)
            whatsNew_->openFromMenu();
    });
    menu->addAction("Send Feedback…", this, [this] {
        if (queue_)
            queue_->setShowsFeedback(true);
    });
    menu->addAction("Veltrin Website", this,
                    [] { QDesktopServices::openUrl(QUrl(QString(website))); });
    menu->addSeparator();
    checkForUpdates_ = menu->addAction("Check for Updates…", this, [this] {
        if (updates_)
            updates_->checkForUpdates();
    });
    auto* about = menu->addAction("About Veltrin", this, [this] { actions_.about(); });
    about->setMenuRole(QAction::AboutRole);
}

void AppMenus::refresh() {
    // With the queue gone the actions keep their last state; the handlers that use the queue check
    // for it too.
    if (!queue_)
        return;
    const auto focused = content_.list()->focused();
    // False without an update controller. Of the states set below, only that of Add Files reads
    // it.
    const bool installing =
        updates_ && updates_->activity().kind() == UpdateActivity::Kind::installing;
    addFiles_->setEnabled(!installing);
    preview_->setEnabled(focused && queue_->canPreview(*focused));
    // The command saves the focused row's copy: its help says where that copy goes. A copy its
    // original keeps from being saved now can still be asked for, and Save then says why.
    const Job* job = focused ? queue_->job(*focused) : nullptr;
    // The job is null with no focus, or when the queue no longer holds the focused row; Save is
    // then disabled and its tooltip falls back to the hint for no target.
    save_->setEnabled(job && job->holdsCopyToSave());
    const auto waiting = job ? SourceCheck::waiting(job->sourceStanding) : std::nullopt;
    save_->setToolTip(QString::fromStdString(
        waiting ? std::string(*waiting)
                : SaveHint::one(job ? SaveTarget::ofChosen(*job) : std::nullopt)));
    remove_->setEnabled(focused && queue_->job(*focused));
    // Fetched once, so the enabled state and the hint describe the same rows.
    const auto savable = queue_->savableRows();
    saveAll_->setEnabled(!savable.empty());
    saveAll_->setToolTip(QString::fromStdString(SaveHint::all(savable)));
    clear_->setEnabled(!queue_->jobs().empty());
    checkForUpdates_->setEnabled(updates_ && updates_->canCheckForUpdates());
}

// Searches the actions under the window at any depth and returns the first whose text matches
// exactly, so the ellipsis in "Add Files…" counts. Null when none matches.
QAction* AppMenus::action(const QString& title) const {
    for (auto* each : window_.findChildren<QAction*>())
        if (each->text() == title)
            return each;
    return nullptr;
}

}  // namespace veltrin
