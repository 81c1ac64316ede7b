#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/updates/FeedbackDraft.h"

#include <QDialog>
#include <QMessageBox>

class QLabel;
class QStackedLayout;

namespace veltrin {

class DozClock;
class DozSystemState;
class DozWindowMascot;
class EmptyState;
class FocusReturn;
class JobList;
class RevealNotice;
class StatusLine;
class ThumbnailService;
class UpdateController;
class WhatsNewController;
class WindowFooter;
class WindowQueue;

// What the main window's content is built with. Everything but the queue may be absent: no
// update pill, no release notes, no pictures, no bird.
struct WindowServices {
    WindowQueue& queue;
    UpdateController* updates = nullptr;
    WhatsNewController* whatsNew = nullptr;
    ThumbnailService* thumbnails = nullptr;
    DozSystemState* mascotSystem = nullptr;  // with `mascotClock`: the window has the bird
    DozClock* mascotClock = nullptr;
};

// The content of the application's one window: the header with the bird and the wordmark,
// the rounded panel holding the empty state or the status line and the rows, and the footer.
// It takes dropped files, asks for files, presents the queue's alerts and the sheets (what's
// new, feedback, and the preview through `previewSheet`), feeds the launcher badge and the
// bird from every change of the list, and settles the release notes a second after it first
// shows. Tab walks its controls in the order they are laid out, and the keyboard focus rests
// on a control that shows: a row, not the list around the rows, once files come into an empty
// list; "Add Files…" once the list empties. Files that arrive from outside the window (dropped,
// or handed over by the desktop or another launch) take the focus to their first row wherever it
// was in the active window; files added through the Open panel leave it where it was when the
// panel opened. It owns nothing but view state; every change goes through the queue. Main thread.
class ContentView : public QWidget {
  public:
    explicit ContentView(WindowServices services, QWidget* parent = nullptr);
    ~ContentView() override;

    // Called with every list before the bird hears of it: the launcher badge.
    std::function<void(const std::vector<Job>&)> jobsShown;
    // Makes the preview sheet of a job; without it a preview request is let go at once.
    std::function<QDialog*(const UUID&, QWidget*)> previewSheet;
    // Asks the queue for files with its Open panel.
    void chooseFiles();
    bool mayAddFiles() const;
    // Redraws everything from the queue and the controllers.
    void refresh();
    // Gives the keyboard focus to the panel: the focused row or the first, or "Add Files…" of
    // the empty list.
    void focusPanel();
    // Settles the release notes now if the one-second wait has not yet.
    void settleWhatsNew();

    bool isTargeted() const { return targeted_; }
    JobList* list() const { return list_; }
    EmptyState* emptyState() const { return empty_; }
    StatusLine* statusLine() const { return status_; }
    WindowFooter* footer() const { return footer_; }
    RevealNotice* revealNotice() const { return revealNotice_; }
    DozWindowMascot* mascot() const { return mascot_.get(); }
    QMessageBox* alertBox() const { return alertBox_; }
    QDialog* feedbackSheet() const { return feedbackSheet_; }
    QDialog* whatsNewSheet() const { return whatsNewSheet_; }
    QDialog* previewDialog() const { return previewDialog_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* makeHeader();
    QWidget* makePanel();
    void setTargeted(bool targeted);
    void showJobs();
    void presentAlert();
    void presentWhatsNew();
    void presentFeedback();
    void presentPreview();
    void framePreview();
    // After a sheet or alert closes: the control that had the focus when it opened (`focus`)
    // has it again in its active window; when that control is gone, the window is active with
    // the panel in focus (focusPanel). Either way its shortcuts work without a click (a desktop
    // without a window manager gives the activation back to no one).
    void sheetClosed(const FocusReturn& focus);
    void hideUnderPreview(bool hidden);
    // The focus that was on a control of the panel's page now hidden, or on a control now
    // gone or hidden, comes back to the panel.
    void keepFocusShown(const QWidget* had, bool hadOnPage);
    // Lays the Tab order out again when rows came or went.
    void orderTabs();
    // Files that arrived from outside, `first` the first of their rows: it takes the focus
    // while the window is the active one, unless a sheet or an alert covers the list; under an
    // alert, once the alert is answered.
    void focusArrivals(const UUID& first);
    // After an alert's OK: the files that arrived with it, or while it was up, take the focus to
    // their first row as they would have without it, when that row still shows. Says whether
    // they did.
    bool focusArrivalsAfterAlert();

    WindowServices services_;
    WindowQueue& queue_;
    std::unique_ptr<DozWindowMascot> mascot_;
    QWidget* header_ = nullptr;
    QWidget* panel_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    EmptyState* empty_ = nullptr;
    StatusLine* status_ = nullptr;
    JobList* list_ = nullptr;
    WindowFooter* footer_ = nullptr;
    RevealNotice* revealNotice_ = nullptr;
    bool targeted_ = false;
    bool choosingFiles_ = false;  // the Open panel is up: files added come from it
    bool settled_ = false;
    bool settleStarted_ = false;
    QPointer<QMessageBox> alertBox_;
    // The first row of files that came with the alert up, or just before it.
    std::optional<UUID> arrivalAfterAlert_;
    QPointer<QDialog> feedbackSheet_;
    // What the feedback sheet last closed without sending held; nothing once it was sent.
    std::optional<FeedbackDraft> unsentFeedback_;
    QPointer<QDialog> whatsNewSheet_;
    QPointer<QDialog> previewDialog_;
    // The rows, by job, the Tab order was last laid out with.
    std::optional<std::vector<UUID>> orderedRows_;
};

}  // namespace veltrin
