/*
 * Drives the feedback dialog as a user would: the tests type, click and press keys, then read its
 * labels, phase and draft. Each fixture test starts with one shown sheet, whose posts go to a
 * loopback HTTPS server and whose mail openings are caught by a callback. A test chooses the
 * server's behaviour by putting values such as post-status before it clicks, and gives the mail
 * app's answer itself, later. A post ends after the click has returned, so its outcome is awaited
 * through the phase. The last test needs no sheet and runs the system mail opener against a
 * script.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "Eventually.h"
#include "HttpsFixture.h"
#include "TestSupport.h"
#include "Veltrin/mascot/DozMoment.h"
#include "Veltrin/updates/FeedbackSheet.h"

namespace veltrin {
namespace {

using Phase = FeedbackSheet::Phase;

// A shown feedback sheet posting to a loopback server, with verbs for what a user does.
class FeedbackSheetTest : public ::testing::Test {
  protected:
    // Returns the new sheet without storing it, so a test can replace the current one by assigning
    // to sheet_. Without an endpoint the poster has nowhere to post, which is how the mail-only
    // form is reached.
    std::unique_ptr<FeedbackSheet> makeSheet(std::optional<std::string> endpoint) {
        auto made = std::make_unique<FeedbackSheet>(
            Diagnostics("2.1", "42", "Debian GNU/Linux 12", "Box", "Original preserved."),
            FeedbackPoster(std::move(endpoint), {server_.certificate(), 30, 30, true}),
            [this](const std::string& url, QObject*, FeedbackSheet::MailOpened opened) {
                // Opening is only recorded here and the answer function kept, so a mail stays
                // pending until the test calls answerMail. That makes the time between click and
                // answer testable.
                mails_.push_back(url);
                mailOpened_ = std::move(opened);
            });
        made->show();
        return made;
    }

    // Looks in whichever sheet is current, so the helpers below keep working after a test replaces
    // it. A wrong name or type is reported with EXPECT, because the fatal ASSERT macros cannot be
    // used in a function that returns a value.
    template <typename Widget>
    Widget* find(const char* name) const {
        auto* widget = sheet_->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QRadioButton* kind(const char* name) const { return find<QRadioButton>(name); }
    void type(const char* text) { find<QPlainTextEdit>("message")->setPlainText(text); }
    // The mail app's answer to the last opening.
    void answerMail(bool opened) { std::exchange(mailOpened_, {})(opened); }
    bool waitForPhase(Phase phase) {
        return testing::eventually([&] { return sheet_->phase() == phase; });
    }

    test::HttpsFixture server_;
    // Must stay below server_: members are built in order of declaration, and this initializer
    // already needs the server's address and certificate. The mail callback writes to the two
    // members declared below, so it must not run until the fixture is complete.
    std::unique_ptr<FeedbackSheet> sheet_ = makeSheet(server_.url("/api/feedback"));
    std::vector<std::string> mails_;
    FeedbackSheet::MailOpened mailOpened_;
};

TEST_F(FeedbackSheetTest, OpensReadyToWriteWithSendDisabled) {
    EXPECT_TRUE(kind("kind.bug")->isChecked());
    auto* message = find<QPlainTextEdit>("message");
    EXPECT_EQ(message->placeholderText(), "What happened, and what did you expect instead?");
    // Focus depends on the window becoming active, which the window system does in its own time,
    // so it is awaited and not read at once.
    EXPECT_TRUE(testing::eventually([&] { return message->hasFocus(); }));
    EXPECT_TRUE(find<QCheckBox>("includeDetails")->isChecked());
    EXPECT_FALSE(button("send")->isEnabled());
    EXPECT_EQ(button("send")->toolTip(), "Write a few words first.");
    EXPECT_FALSE(button("openMail")->isVisible());
    EXPECT_EQ(find<QLabel>("details")->text(),
              "Veltrin 2.1 (42) · Debian GNU/Linux 12 · Box · last error: Original preserved. "
              "Never your files or their names.");
}

// The kinds are a choice of one, and a screen reader hears them as one: radio buttons.
TEST_F(FeedbackSheetTest, TheKindsAreRadioButtonsOfWhichOneIsChosen) {
    const char* names[] = {"kind.bug", "kind.idea", "kind.other"};
    for (const char* name : names) {
        ASSERT_NE(kind(name), nullptr);
        // This is the object a screen reader would be given, so the test covers the role it
        // announces and not just the class of the widget.
        auto* heard = QAccessible::queryAccessibleInterface(kind(name));
        ASSERT_NE(heard, nullptr) << name;
        EXPECT_EQ(heard->role(), QAccessible::RadioButton) << name;
    }
    EXPECT_EQ(kind("kind.bug")->text(), "Something's wrong");
    kind("kind.other")->click();
    kind("kind.other")->click();
    EXPECT_TRUE(kind("kind.other")->isChecked()) << "a second click keeps the choice";
    EXPECT_FALSE(kind("kind.bug")->isChecked());
    EXPECT_EQ(sheet_->draft().kind, FeedbackKind::other);
}

// The arrow keys choose the kind, as in any group of radio buttons, from the last round to the
// first and from a kind Tab reached without choosing it, and go no further.
TEST_F(FeedbackSheetTest, TheArrowsChooseTheKind) {
    // A widget reports hasFocus only while its window is active, so without this wait the focus
    // checks in the loop could fail for no fault of the sheet.
    sheet_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet_.get()));
    kind("kind.bug")->setFocus(Qt::TabFocusReason);
    // Each row starts at the kind the row before it chose, except the last: idea is chosen by
    // then, but focus is put on bug. Right has to count from the focused button and give idea;
    // counted from the chosen one it would give other. The third and fourth rows wrap round the
    // two ends.
    static const struct {
        const char* from;
        Qt::Key key;
        const char* chosen;
    } presses[] = {
        {"kind.bug", Qt::Key_Right, "kind.idea"},  {"kind.idea", Qt::Key_Down, "kind.other"},
        {"kind.other", Qt::Key_Right, "kind.bug"}, {"kind.bug", Qt::Key_Left, "kind.other"},
        {"kind.other", Qt::Key_Up, "kind.idea"},   {"kind.bug", Qt::Key_Right, "kind.idea"},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(std::string(press.from) + " " + std::to_string(press.key));
        // Tab reaches every kind, chosen or not.
        kind(press.from)->setFocus(Qt::TabFocusReason);
        // The event is handled before sendEvent returns, so it can live on the stack and be asked
        // afterwards whether it was accepted. An accepted key press is not passed on to the parent
        // widget.
        QKeyEvent event(QEvent::KeyPress, press.key, Qt::NoModifier);
        QApplication::sendEvent(kind(press.from), &event);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_TRUE(kind(press.chosen)->isChecked());
        EXPECT_TRUE(kind(press.chosen)->hasFocus());
    }
    EXPECT_EQ(sheet_->draft().kind, FeedbackKind::idea);
}

// A screen reader's toggle action checks a kind without any click: the sheet follows it.
TEST_F(FeedbackSheetTest, AKindToggledByAScreenReaderIsTheKindChosen) {
    QAccessible::queryAccessibleInterface(kind("kind.idea"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(kind("kind.idea")->isChecked());
    // The prompt belongs to the sheet and not to the button, so its new text shows that the sheet
    // itself noticed the change.
    EXPECT_EQ(find<QPlainTextEdit>("message")->placeholderText(), "Tell us what you have in mind.");
}

// Sending needs a message with more than white space in it, and an email that is either empty or
// plausible. One input changes at a time, so each flip of the button has a single cause, which the
// tooltip puts into words.
TEST_F(FeedbackSheetTest, KindEmailAndBlankMessageShapeTheSendButton) {
    kind("kind.idea")->click();
    EXPECT_EQ(find<QPlainTextEdit>("message")->placeholderText(), "Tell us what you have in mind.");
    type(" ");
    EXPECT_FALSE(button("send")->isEnabled());
    type("Lovely");
    EXPECT_TRUE(button("send")->isEnabled());
    EXPECT_EQ(button("send")->toolTip(), "Send to the Veltrin team");
    // The address has an @ but no dot after it. It blocks sending even though the message is fine,
    // and clearing the field is enough to allow it again.
    find<QLineEdit>("email")->setText("me@home");
    EXPECT_FALSE(button("send")->isEnabled());
    EXPECT_EQ(button("send")->toolTip(), "That email doesn't look right.");
    find<QLineEdit>("email")->clear();
    EXPECT_TRUE(button("send")->isEnabled());
    const auto details = find<QLabel>("details")->text();
    find<QCheckBox>("includeDetails")->setChecked(false);
    // Unticking the box changes what the draft will carry, not the text that describes the
    // details.
    EXPECT_EQ(find<QLabel>("details")->text(), details);
    EXPECT_FALSE(sheet_->draft().includeDiagnostics);
}

TEST_F(FeedbackSheetTest, AFailedPostOffersTheMailAppAndASuccessThanks) {
    server_.put("post-status", "500");
    type("It broke");
    button("send")->click();
    // Read without waiting: the phase has to change within the click itself, before any answer can
    // arrive.
    EXPECT_EQ(sheet_->phase(), Phase::sending);
    EXPECT_EQ(button("send")->text(), "Sending…");
    ASSERT_TRUE(waitForPhase(Phase::failed));
    EXPECT_EQ(find<QLabel>("notice")->text(),
              "⚠ Couldn't send it right now. You can try again, or send it with your mail app.");
    EXPECT_TRUE(button("openMail")->isVisible());
    EXPECT_EQ(button("openMail")->text(), "Open in Mail App");
    server_.put("post-status", "201");
    // The failed sheet can send again without being reopened. The old notice and the mail button
    // have to go as soon as the retry starts, not when it succeeds.
    button("send")->click();
    EXPECT_FALSE(button("openMail")->isVisible());
    EXPECT_FALSE(find<QLabel>("notice")->isVisible());
    ASSERT_TRUE(waitForPhase(Phase::sent));
    EXPECT_EQ(find<QLabel>("thanks")->text(), "✔ Thanks, it landed.");
    ASSERT_NE(sheet_->mascot(), nullptr);
    EXPECT_EQ(sheet_->mascot()->size(), QSize(34, 34));
    // The spy must exist before the click, since it counts only the signals emitted after it was
    // made.
    QSignalSpy finished(sheet_.get(), &QDialog::finished);
    button("done")->click();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(FeedbackSheetTest, AMailAppThatDoesNotOpenKeepsTheSheetAndTheText) {
    server_.put("post-status", "404");
    type("Keep my words");
    button("send")->click();
    ASSERT_TRUE(waitForPhase(Phase::failed));
    QSignalSpy finished(sheet_.get(), &QDialog::finished);
    button("openMail")->click();
    EXPECT_FALSE(button("openMail")->isEnabled()) << "one mail at a time";
    answerMail(false);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(sheet_->isVisible());
    EXPECT_EQ(find<QPlainTextEdit>("message")->toPlainText(), "Keep my words");
    EXPECT_EQ(find<QLabel>("notice")->text(),
              "⚠ Your mail app couldn't be opened. Your message is still here, so you can copy it "
              "and send it to feedback@quorbit.com.");
    // A click on a disabled button does nothing, so the second address counted below also proves
    // that the failed answer enabled the button again.
    button("openMail")->click();
    EXPECT_EQ(finished.count(), 0) << "open only once the mail app answered";
    answerMail(true);
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(mails_.size(), 2u);
    EXPECT_TRUE(mails_[0].starts_with("mailto:feedback@quorbit.com?subject="));
}

TEST_F(FeedbackSheetTest, ABuildWithoutAnEndpointOffersTheMailAppAtOnce) {
    EXPECT_EQ(find<QLabel>("where")->text(), "It goes straight to the people who make Veltrin.");
    // The new sheet is built before the old one is destroyed, and from here on the lookups by name
    // search the new one.
    sheet_ = makeSheet(std::nullopt);
    EXPECT_EQ(find<QLabel>("where")->text(),
              "Your mail app sends it to the people who make Veltrin.");
    EXPECT_FALSE(button("send")->isVisible());
    EXPECT_TRUE(button("openMail")->isVisible());
    // The mail button follows the same rule as the send button: there has to be a message first.
    EXPECT_FALSE(button("openMail")->isEnabled());
    type("Hello");
    EXPECT_TRUE(button("openMail")->isEnabled());
    button("openMail")->click();
    EXPECT_EQ(mails_.size(), 1u);
}

// A sheet closed unsent leaves the form as it was for the next one, which shows it whole; a
// draft sent, or handed to the mail app, is not offered again.
TEST_F(FeedbackSheetTest, ADraftClosedUnsentIsKeptForTheNextSheetAndOneSentIsNot) {
    kind("kind.idea")->click();
    type("Half a thought");
    find<QLineEdit>("email")->setText("me@example.com");
    find<QCheckBox>("includeDetails")->setChecked(false);
    QTest::keyClick(sheet_.get(), Qt::Key_Escape);
    // Copied out of the sheet, because the sheet it comes from is destroyed when the next one is
    // assigned.
    const auto kept = sheet_->unsent();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, sheet_->draft());

    sheet_ = makeSheet(server_.url("/api/feedback"));
    sheet_->restore(*kept);
    EXPECT_TRUE(kind("kind.idea")->isChecked());
    EXPECT_EQ(find<QPlainTextEdit>("message")->toPlainText(), "Half a thought");
    EXPECT_EQ(find<QLineEdit>("email")->text(), "me@example.com");
    EXPECT_FALSE(find<QCheckBox>("includeDetails")->isChecked());
    // Compares the whole draft, so a field that restore forgets is caught even if no check above
    // names it.
    EXPECT_EQ(sheet_->draft(), *kept);
    button("send")->click();
    ASSERT_TRUE(waitForPhase(Phase::sent));
    QTest::keyClick(sheet_.get(), Qt::Key_Escape);
    EXPECT_EQ(sheet_->unsent(), std::nullopt);

    sheet_ = makeSheet(std::nullopt);
    type("By mail");
    button("openMail")->click();
    answerMail(true);
    // The mail app's positive answer counts as sending. Without it the draft would still be the
    // user's only copy.
    EXPECT_EQ(sheet_->unsent(), std::nullopt);
}

TEST_F(FeedbackSheetTest, ClosingDuringAPostLeavesTheOutcomeNowhere) {
    // Holds the answer back for half a second, long enough to close and destroy the sheet while
    // the post is still under way.
    server_.put("post-delay", "0.5");
    type("Bye");
    button("send")->click();
    QTest::keyClick(sheet_.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet_->isVisible());
    sheet_.reset();
    // The post itself must still reach the server although its sheet is gone.
    EXPECT_TRUE(testing::eventually(
        [&] { return server_.read("posted.json").find("Bye") != std::string::npos; }));
    QTest::qWait(1500);  // the answer comes after the delay, to a sheet that is gone
}

// The desktop's mail opener, played by a script on the PATH: its exit status is the answer,
// and without one the mail app cannot be opened at all.
TEST(FeedbackSheetMailApp, TheDesktopsOpenerAnswersByItsExitStatus) {
    const std::string mail = "mailto:feedback@quorbit.com?subject=Veltrin%20feedback";
    struct Case {
        const char* name;
        std::optional<int> status;  // none: no opener on the PATH
        bool opened;
    } cases[] = {{"a mail app took it", 0, true},
                 {"no mail app", 3, false},
                 {"no opener", std::nullopt, false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        testing::TemporaryFolder programs;
        // PATH holds only the new folder, so an opener installed on the machine cannot answer
        // instead. A fresh folder for each case also keeps an earlier script out of the case that
        // has none.
        testing::ScopedVariable path("PATH", programs.path().string());
        if (each.status)
            testing::writeScript(programs / "xdg-email",
                                 "echo \"$1\" >\"$0.asked\"\nexit " + std::to_string(*each.status));
        // Passed as the object the answer is tied to, so it has to outlive the wait below.
        QObject receiver;
        std::optional<bool> opened;
        FeedbackSheet::openWithSystemMailApp(mail, &receiver,
                                             [&](bool answer) { opened = answer; });
        ASSERT_TRUE(testing::eventually([&] { return opened.has_value(); }));
        EXPECT_EQ(*opened, each.opened);
        if (each.status) {
            // The script writes its first argument, and echo adds the newline. A match shows that
            // the whole address arrived as one argument, with its question mark and percent signs
            // unchanged.
            EXPECT_EQ(testing::readFile(programs / "xdg-email.asked"), mail + "\n");
        }
    }
}

}  // namespace
}  // namespace veltrin
