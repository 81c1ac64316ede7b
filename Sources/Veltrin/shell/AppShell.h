#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <vector>

#include "Veltrin/shell/FileArrivals.h"
#include "Veltrin/shell/LauncherBadge.h"
#include "Veltrin/shell/QuitPath.h"
#include "Veltrin/window/ContentView.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {

class AppMenus;
class MainWindow;

// The application's frame: the one window with its menus, the files that arrive from outside,
// the gates between the queue and the updater, the launcher badge and the quit path. Built once
// the queue and the controllers exist; they must outlive it. Main thread only.
class AppShell : public QObject {
  public:
    // `clock` (monotonic) times the arrivals of the same file again.
    explicit AppShell(const WindowServices& services, const Clock& clock = systemClock(),
                      QObject* parent = nullptr);
    ~AppShell() override;

    // Shows the window and attaches the queue: files that arrived before are added now.
    void start();
    // Files from outside the window (arguments, a later launch, "Open with").
    void opened(const std::vector<std::filesystem::path>& files);
    // Raises and activates the window.
    void showMainWindow();
    // The quit path; when it approves, the event loop ends. True when approved.
    bool quit();
    void showAbout();

    MainWindow& window() const { return *window_; }
    QuitPath& quitPath() { return quit_; }
    LauncherBadge& badge() { return badge_; }
    AppMenus& menus() const { return *menus_; }
    FileArrivals& arrivals() { return arrivals_; }

  private:
    WindowServices services_;
    std::unique_ptr<MainWindow> window_;
    AppMenus* menus_ = nullptr;
    FileArrivals arrivals_;
    LauncherBadge badge_;
    QuitPath quit_;
};

}  // namespace veltrin
