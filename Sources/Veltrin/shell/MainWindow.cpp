/*
 * Hosts the content view and turns a close into a callback instead of closing.
 */
#include "Veltrin/shell/MainWindow.h"

#include <QCloseEvent>

#include "Veltrin/window/ContentView.h"

namespace veltrin {

MainWindow::MainWindow(const WindowServices& services, QWidget* parent) : QMainWindow(parent) {
    setObjectName("main");
    setWindowTitle("Veltrin");
    content_ = new ContentView(services, this);
    setCentralWidget(content_);
    resize(960, 720);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Qt hides a window whose close event stays accepted, so it is refused first; an approved quit
    // ends the event loop instead.
    event->ignore();
    if (closeRequested)
        closeRequested();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        content_->update();
}

}  // namespace veltrin
