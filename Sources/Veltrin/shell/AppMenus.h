#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QMainWindow;
class QMenu;

namespace veltrin {

class ContentView;
class UpdateController;
class WhatsNewController;
class WindowQueue;

// The menu bar of the main window. File: "Add Files…" (Ctrl+O), the row commands acting on the
// focused row ("Preview" Ctrl+Y, "Save" Ctrl+S, "Remove from List" Ctrl+Delete) and on the list
// ("Save All" Ctrl+Alt+S, "Clear Finished" Ctrl+K), "Quit" (Ctrl+Q). Window: "Veltrin Window"
// (Ctrl+0). Help: "What's New in Veltrin", "Send Feedback…", "Veltrin Website",
// "Check for Updates…", "About Veltrin". Enabled states follow the queue, the focused row and
// the update activity; Save stays enabled on a row whose original keeps its copy from being
// saved now, so that the queue's Save says why. Main thread only.
class AppMenus : public QObject {
  public:
    struct Actions {
        std::function<void()> quit;
        std::function<void()> showWindow;
        std::function<void()> about;
    };

    AppMenus(QMainWindow& window, ContentView& content, WindowQueue& queue,
             UpdateController* updates, WhatsNewController* whatsNew, Actions actions);

    void refresh();
    QAction* action(const QString& title) const;

    static constexpr const char* website = "https://veltrin.app";

  private:
    void makeFile(QMenu* menu);
    void makeRowCommands(QMenu* menu);
    void makeHelp(QMenu* menu);

    QMainWindow& window_;
    ContentView& content_;
    QPointer<WindowQueue> queue_;
    QPointer<UpdateController> updates_;
    QPointer<WhatsNewController> whatsNew_;
    Actions actions_;
    QAction* addFiles_ = nullptr;
    QAction* preview_ = nullptr;
    QAction* save_ = nullptr;
    QAction* remove_ = nullptr;
    QAction* saveAll_ = nullptr;
    QAction* clear_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
};

}  // namespace veltrin
