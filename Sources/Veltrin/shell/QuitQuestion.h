#pragma once

#include <QMessageBox>
#include <QPointer>

#include "VeltrinCore/queue/QuitProtection.h"

class QPushButton;

namespace veltrin {

class WindowQueue;

// The quit question ("Quit Veltrin?") while it is open: it counts what quitting would lose
// again after every change of the queue's list, so its sentence and its buttons are those of
// the moment it is answered: "Save All & Quit" appears once nothing is compressing and some copy
// can be saved now, and goes when that no longer holds. "Keep Working" is the default button and
// Escape. Main thread only.
class QuitQuestion : public QMessageBox {
    Q_OBJECT

  public:
    // Asks about `protection`, counted when quitting was asked for; `queue` may be null, or go
    // away while the question is open, which then stays as it was last counted.
    QuitQuestion(const QuitProtection& protection, WindowQueue* queue, QWidget* parent);

    // Runs the question modally and gives the choice of the button pressed; any other way of
    // closing it keeps working.
    QuitChoice ask();

  private:
    void recount(const QuitProtection& protection);

    QPointer<WindowQueue> queue_;
    QPushButton* keepWorking_ = nullptr;
    QPushButton* quit_ = nullptr;
    QPushButton* saveAll_ = nullptr;
    QuitPrompt prompt_;
};

}  // namespace veltrin
