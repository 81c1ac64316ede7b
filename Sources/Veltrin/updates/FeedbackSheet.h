#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "Veltrin/updates/FeedbackPoster.h"
#include "VeltrinCore/updates/FeedbackDraft.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace veltrin {

class DozMoment;

// The feedback form the main window shows over itself. The user picks a category, writes,
// may leave a reply address and include the application details; the sheet posts the draft
// and shows the thank-you sentence, or after a failure why, with the mail app as a fallback;
// a build without a feedback server offers only the mail app. A mail app that does not open
// keeps the sheet and its text, and says so. Every way out (Cancel, Escape, Done, a mail that
// opened) finishes the dialog; the window then removes it. Each presentation builds a new
// sheet, which the window fills with what the last one left unsent. Main thread only.
class FeedbackSheet : public QDialog {
    Q_OBJECT

  public:
    enum class Phase { writing, sending, sent, failed };

    // Opens a "mailto" address in the user's mail app and then calls `opened` on the main
    // thread with whether it opened, unless the receiver is gone by then.
    using MailOpened = std::function<void(bool opened)>;
    using MailOpener =
        std::function<void(const std::string& url, QObject* receiver, MailOpened opened)>;

    FeedbackSheet(Diagnostics diagnostics, FeedbackPoster poster, MailOpener openMail,
                  QWidget* parent = nullptr);

    // Opens the address with the desktop's handler for "mailto" (DesktopOpener).
    static void openWithSystemMailApp(const std::string& mailURL, QObject* receiver,
                                      MailOpened opened);

    Phase phase() const { return phase_; }
    const FeedbackDraft& draft() const { return draft_; }
    // Fills the form as an earlier sheet left it: its kind, message, reply address and whether
    // to include the details; the details themselves stay this sheet's.
    void restore(const FeedbackDraft& typed);
    // What the next sheet should offer once this one is closed: the form as it is, unless the
    // feedback was sent or handed to the mail app.
    std::optional<FeedbackDraft> unsent() const;
    // The mascot in the header.
    DozMoment* mascot() const { return mascot_; }

    // Posts the current draft (the send button's action).
    void send();
    // Opens the prefilled mail; closes the sheet once the mail app opened, and otherwise keeps
    // it with a notice. The button waits while the mail app is being opened.
    void openMail();

  signals:
    void phaseChanged(veltrin::FeedbackSheet::Phase phase);

  private:
    QWidget* makeHeader(bool posts);
    QWidget* makeForm();
    QWidget* makeSentView();
    QWidget* makeKinds();
    void readForm();
    void finishSending(const FeedbackOutcome& outcome);
    void finishOpeningMail(bool opened);
    void setPhase(Phase phase, std::optional<std::string> notice = std::nullopt);
    void refresh();
    std::string detailsText() const;

    FeedbackDraft draft_;
    FeedbackPoster poster_;
    MailOpener openMail_;
    Phase phase_ = Phase::writing;
    std::optional<std::string> notice_;
    bool openingMail_ = false;

    DozMoment* mascot_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* sentView_ = nullptr;
    QButtonGroup* kinds_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QLineEdit* email_ = nullptr;
    QCheckBox* includeDetails_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
    QLabel* thanks_ = nullptr;
    QPushButton* openMailButton_ = nullptr;
    QPushButton* sendButton_ = nullptr;
};

}  // namespace veltrin
