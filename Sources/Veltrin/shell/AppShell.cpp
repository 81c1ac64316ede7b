/*
 * Builds the window and connects it to the badge, the menus, the arrivals and the quit path. The
 * constructor wires the window side; start() then shows the window, gives the queue to the
 * arrivals and hooks up the updater. Closing the window, the menu's quit and the updater's
 * relaunch all end in quit(), so one approval covers them.
 */
#include "Veltrin/shell/AppShell.h"

#include <QApplication>
#include <QMessageBox>

#include "Veltrin/base/FocusReturn.h"
#include "Veltrin/sheet/PreviewSheet.h"
#include "Veltrin/shell/AppMenus.h"
#include "Veltrin/shell/MainWindow.h"
#include "Veltrin/updates/BuildSettings.h"
#include "Veltrin/updates/UpdateController.h"
#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/wording/AboutCredits.h"

namespace veltrin {

AppShell::AppShell(const WindowServices& services, const Clock& clock, QObject* parent)
    : QObject(parent),
      services_(services),
      window_(std::make_unique<MainWindow>(services)),
      arrivals_(services.whatsNew, clock),
      badge_(window_.get()),
      quit_(&services.queue, window_.get()) {
    window_->content().jobsShown = [this](const std::vector<Job>& jobs) { badge_.update(jobs); };
    window_->content().previewSheet = [&queue = services.queue](const UUID& job, QWidget* parent) {
        return new PreviewSheet(job, queue, parent);
    };
    window_->closeRequested = [this] { quit(); };
    menus_ = new AppMenus(
        *window_, window_->content(), services.queue, services.updates, services.whatsNew,
        {[this] { quit(); }, [this] { showMainWindow(); }, [this] { showAbout(); }});
}

AppShell::~AppShell() = default;

void AppShell::start() {
    window_->show();
    auto& queue = services_.queue;
    arrivals_.attach(queue);
    if (auto* updates = services_.updates) {
        QPointer<WindowQueue> weak(&queue);
        // The updater holds this callback on its own, so it watches the queue weakly: once the
        // queue is gone the answer is false.
        updates->canBeginUpdate = [weak] { return weak && weak->canCheckForUpdates(); };
        updates->quitAndRelaunch = [this, updates](const std::filesystem::path& program) {
            if (!quit())
                return false;
            // Set after approval, so a refused quit leaves no relaunch behind.
            // QCoreApplication::quit() merely asks the event loop to end, so this line still runs.
            updates->pendingRelaunch = program;
            return true;
        };
    }
    badge_.update(queue.jobs());
}

void AppShell::opened(const std::vector<std::filesystem::path>& files) {
    arrivals_.opened(files);
}

void AppShell::showMainWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool AppShell::quit() {
    if (!quit_.request())
        return false;
    QCoreApplication::quit();
    return true;
}

void AppShell::showAbout() {
    // Both values go into one arg() call, so a "%2" inside the version would not be replaced.
    // Escaping comes before the line breaks are turned into markup, or the "<br>" would show as
    // text.
    const auto text =
        QString("<b>Veltrin</b> %1<br><br><small>%2</small>")
            .arg(QString::fromStdString(BuildSettings::displayVersion()).toHtmlEscaped(),
                 QString::fromStdString(AboutCredits::x264()).toHtmlEscaped())
            .replace("\n", "<br>");
    const FocusReturn focus;
    QMessageBox::about(FocusReturn::over(window_.get()), "About Veltrin", text);
    focus.restore();
}

}  // namespace veltrin
