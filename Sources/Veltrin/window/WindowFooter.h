#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace veltrin {

class UpdateController;
class WhatsNewController;
class WindowQueue;

// The row under the list panel: the privacy line (as long as fits), the update pill, the
// what's-new pill, Feedback, "Clear Finished" while the list holds anything and "Save All"
// from the second savable copy on. The two controllers may be absent (no pills then). Main
// thread only; redrawn from the queue and the controllers on every change.
class WindowFooter : public QWidget {
  public:
    WindowFooter(WindowQueue& queue, UpdateController* updates, WhatsNewController* whatsNew,
                 QWidget* parent = nullptr);

    void refresh();

    QWidget* privacy() const { return privacy_; }
    // The privacy line as it reads now: whole, cut with "…", or empty (the lock alone).
    QString privacyShown() const;
    QPushButton* feedback() const { return feedback_; }
    QPushButton* clearFinished() const { return clear_; }
    QPushButton* saveAll() const { return saveAll_; }

  private:
    void makeUpdatePill();
    void refreshUpdatePill();

    WindowQueue& queue_;
    QPointer<UpdateController> updates_;
    QPointer<WhatsNewController> whatsNew_;
    QWidget* privacy_ = nullptr;
    QPushButton* updatePill_ = nullptr;
    QProgressBar* updateProgress_ = nullptr;
    QPushButton* whatsNewPill_ = nullptr;
    QPushButton* feedback_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* saveAll_ = nullptr;
};

}  // namespace veltrin
