#pragma once

#include <QMainWindow>
#include <functional>

namespace veltrin {

class ContentView;
struct WindowServices;

// The application's one window, "Veltrin", 960 by 720 at first. Closing it is a quit request:
// the quit path asks when work or unsaved copies would be lost, and the window stays while
// the user keeps working.
class MainWindow : public QMainWindow {
  public:
    explicit MainWindow(const WindowServices& services, QWidget* parent = nullptr);

    ContentView& content() const { return *content_; }
    // Runs when the user closes the window; the window stays open (the quit path ends it).
    std::function<void()> closeRequested;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    ContentView* content_ = nullptr;
};

}  // namespace veltrin
