/*
 * Runs the update controller from check to relaunch against a real folder, a loopback feed and a
 * fake process runner. A controller starts with a background check that only lights the pill; a
 * click then opens a new session that downloads, installs and asks to quit. The tests therefore
 * first wait until the controller can check again, because a session still open would block the
 * next step. Results are read from the activity, the calls that reached the standard driver, and
 * the current link on disk.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Eventually.h"
#include "FakeProcessRunner.h"
#include "HttpsFixture.h"
#include "RecordingDriver.h"
#include "UpdateArchives.h"
#include "Veltrin/updates/BuildSettings.h"
#include "Veltrin/updates/UpdateController.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// A controller over a self-contained 1.0 install (build 40) and a loopback feed offering 2.1
// (build 42), with a recording standard driver, a settable queue answer and a quit path that,
// as the shell's does, leaves the program to relaunch when the application quits.
class UpdateControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The install has to exist before setup is called, since SelfInstall::of looks at the
        // folder at that moment.
        test::makeInstall(base());
        serve(key_);
    }

    fs::path base() const { return fs::path(folder_.path().toStdString()) / "veltrin"; }

    // Offers 2.1 as `build` (42 by default; 40 or less is nothing new).
    void serve(const test::SigningKey& signer, long long build = 42) {
        const auto archive = test::tarGz(test::releaseEntries("2.1"));
        server_.put("files/veltrin.tar.gz", archive);
        server_.put("appcast.xml", test::appcast(server_.url("/files/veltrin.tar.gz"), archive,
                                                 signer.signRelease(archive, build), build));
    }

    // Installed build 40 is what the feed's build is compared with. Without a self-contained
    // install the controller gets feed and key but no place to install to. The clock is read
    // through now_, so a test can move time forward without waiting.
    UpdaterSetup setup(bool selfContained = true) {
        return UpdaterSetup{
            server_.url("/appcast.xml"),
            *UpdatePublicKey::parse(key_.publicBase64()),
            40,
            selfContained ? SelfInstall::of(base() / "1.0" / "Veltrin") : std::nullopt,
            {server_.certificate(), 30, 30, true},
            &settings_,
            [this] { return now_; }};
    }

    std::unique_ptr<UpdateController> make(std::optional<UpdaterSetup> s) {
        auto controller = std::make_unique<UpdateController>(
            std::move(s), std::make_unique<test::RecordingDriver>(standardCalls_), nullptr,
            runner_);
        controller->canBeginUpdate = [this] { return queueIdle_; };
        // Captures the raw pointer, because the unique_ptr named controller is a local that is
        // moved out on return. The object owns this callback, so the pointer is valid whenever the
        // callback runs.
        controller->quitAndRelaunch = [this, controller = controller.get()](const fs::path& p) {
            relaunched_ = p;
            // The path is left behind only when the quit goes ahead; execPendingRelaunch acts on
            // it later. A declined quit leaves nothing to run.
            if (quits_)
                controller->pendingRelaunch = p;
            return quits_;
        };
        return controller;
    }

    bool waitFor(const std::function<bool()>& condition) { return testing::eventually(condition); }

    QTemporaryDir folder_;
    QSettings settings_{folder_.filePath("settings.ini"), QSettings::IniFormat};
    test::HttpsFixture server_;
    test::SigningKey key_;
    std::vector<std::string> standardCalls_;
    bool queueIdle_ = true;
    double now_ = 10'000;
    std::optional<fs::path> relaunched_;
    bool quits_ = true;  // what the quit asked for by a relaunch answers
    // Asked to replace the application by the version it installed.
    testing::FakeProcessRunner runner_{[](const ChildProcess&) -> ProcessEnding {
        throw ProcessError(ProcessError::Kind::cannotStart, 2);
    }};
};

TEST_F(UpdateControllerTest, ABackgroundCheckOffersThePillAndAClickInstallsAndRelaunches) {
    auto controller = make(setup());
    ASSERT_TRUE(controller->isStarted());
    ASSERT_TRUE(waitFor([&] { return controller->activity() == UpdateActivity::waiting("2.1"); }));
    // The version shows on the pill before the background session has ended, so both are awaited
    // before the click.
    ASSERT_TRUE(waitFor([&] { return controller->canCheckForUpdates(); }));
    EXPECT_TRUE(standardCalls_.empty());
    controller->clickPill();
    ASSERT_TRUE(waitFor([&] { return relaunched_.has_value(); }));
    // Relaunching goes through the current link and not the folder named 2.1, so the program
    // started is whichever version the link points to.
    EXPECT_EQ(*relaunched_, base() / "current" / "Veltrin");
    EXPECT_EQ(fs::read_symlink(base() / "current"), "2.1");
    EXPECT_EQ(controller->activity(), UpdateActivity::installing());
    ASSERT_TRUE(controller->progress());
    EXPECT_DOUBLE_EQ(controller->progress()->fraction, 1.0);
    EXPECT_EQ(standardCalls_, std::vector<std::string>{"installing"});
    EXPECT_TRUE(settings_.contains("Updater/lastCheck"));

    // Once the application has quit, the version it installed takes its place.
    EXPECT_TRUE(runner_.replacements().empty());
    // Replacing the process is a separate last step. Up to here the runner has not been asked for
    // anything, although the install is complete.
    controller->execPendingRelaunch();
    const auto replacements = runner_.replacements();
    ASSERT_EQ(replacements.size(), 1u);
    EXPECT_EQ(replacements[0].program, base() / "current" / "Veltrin");
    EXPECT_TRUE(replacements[0].arguments.empty());
}

TEST_F(UpdateControllerTest, ADeclinedRelaunchEndsTheSessionAndLeavesTheNewVersionInPlace) {
    quits_ = false;
    auto controller = make(setup());
    ASSERT_TRUE(waitFor([&] { return controller->activity() == UpdateActivity::waiting("2.1"); }));
    ASSERT_TRUE(waitFor([&] { return controller->canCheckForUpdates(); }));
    controller->clickPill();
    ASSERT_TRUE(waitFor([&] { return relaunched_.has_value(); }));
    // The link was switched before the quit was asked for, so declining does not undo the install;
    // the next start gets 2.1.
    EXPECT_EQ(fs::read_symlink(base() / "current"), "2.1");
    EXPECT_EQ(controller->activity(), UpdateActivity::idle());
    EXPECT_TRUE(controller->activity().acceptsFiles());
    EXPECT_EQ(controller->progress(), std::nullopt);
    EXPECT_TRUE(controller->canCheckForUpdates());
    controller->execPendingRelaunch();
    EXPECT_TRUE(runner_.replacements().empty()) << "the application goes on as it is";

    // The version in place counts as the installed one: a later check finds nothing new.
    standardCalls_.clear();
    // The feed still offers build 42 and the setup still says 40, so finding nothing proves that
    // the controller remembers what it installed.
    controller->checkForUpdates();
    ASSERT_TRUE(
        waitFor([&] { return !standardCalls_.empty() && standardCalls_.back() != "checking"; }));
    EXPECT_EQ(standardCalls_, (std::vector<std::string>{"checking", "notFound"}));
}

TEST_F(UpdateControllerTest, APillCheckThatFindsNothingLeavesALaterMenuCheckAsking) {
    // Build 40 equals the installed one, so the click finds nothing to use itself up on. It must
    // be forgotten all the same.
    serve(key_, 40);
    auto controller = make(setup());
    ASSERT_TRUE(waitFor([&] { return controller->canCheckForUpdates(); }));
    controller->clickPill();
    ASSERT_TRUE(waitFor([&] {
        return !standardCalls_.empty() && standardCalls_.back() == "notFound" &&
               controller->canCheckForUpdates();
    }));
    serve(key_);
    standardCalls_.clear();
    controller->checkForUpdates();
    // Waits for either outcome, so a silent install ends the wait at once and is then reported by
    // the checks below.
    ASSERT_TRUE(waitFor([&] {
        return relaunched_.has_value() || std::find(standardCalls_.begin(), standardCalls_.end(),
                                                    "found") != standardCalls_.end();
    }));
    EXPECT_EQ(standardCalls_, (std::vector<std::string>{"checking", "found"}));
    EXPECT_FALSE(relaunched_);
    EXPECT_EQ(fs::read_symlink(base() / "current"), "1.0");
}

TEST_F(UpdateControllerTest, AUserCheckWhileBusyIsRefusedAndABackgroundCheckAllowed) {
    // Set before the controller is made, so its first background check already meets a busy queue
    // and has to be allowed.
    queueIdle_ = false;
    auto controller = make(setup());
    EXPECT_EQ(controller->checkRefusal(CheckKind::userInitiated), refusedCheck);
    EXPECT_EQ(refusedCheck.domain, "com.quorbit.Veltrin.Updates");
    EXPECT_EQ(refusedCheck.code, 1);
    EXPECT_EQ(controller->checkRefusal(CheckKind::background), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return controller->canCheckForUpdates(); }));
    controller->checkForUpdates();
    // The refusal is shown within the call itself, with no wait, and no checking window comes
    // before it.
    EXPECT_EQ(standardCalls_, std::vector<std::string>{"error"});
    EXPECT_EQ(fs::read_symlink(base() / "current"), "1.0");
}

TEST_F(UpdateControllerTest, ABadSignatureAbortsAndKeepsTheRunningVersion) {
    // The feed is signed by a new key while setup still trusts key_, so feed and archive are well
    // formed and only the signature is wrong.
    serve(test::SigningKey());
    auto controller = make(setup());
    ASSERT_TRUE(waitFor([&] { return controller->canCheckForUpdates(); }));
    controller->clickPill();
    ASSERT_TRUE(waitFor([&] {
        return !standardCalls_.empty() && standardCalls_.back() == "dismiss" &&
               controller->canCheckForUpdates();
    }));
    EXPECT_EQ(controller->activity(), UpdateActivity::idle());
    EXPECT_EQ(controller->progress(), std::nullopt);
    EXPECT_FALSE(relaunched_);
    EXPECT_EQ(fs::read_symlink(base() / "current"), "1.0");
}

// Outside the fixture because a Qt message handler is a plain function pointer and cannot capture
// a test object.
std::vector<std::string> logged;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged.push_back(message.toStdString());
}

TEST_F(UpdateControllerTest, WithoutASetupOrASelfContainedInstallNothingStarts) {
    logged.clear();
    const auto previous = qInstallMessageHandler(keepMessage);
    auto none = make(std::nullopt);
    EXPECT_FALSE(none->isStarted());
    none->clickPill();
    none->checkForUpdates();
    auto elsewhere = make(setup(false));
    // The former handler goes back before the first assertion, so a fatal failure cannot leave
    // keepMessage installed for later tests.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(elsewhere->isStarted());
    // One message in all, from two controllers and two requests that had no updater to act on
    // them.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("Veltrin: the updater did not start: "));
    // Nothing is expected to happen, so there is no condition to await; the pause gives a stray
    // check time to show itself.
    QTest::qWait(200);
    EXPECT_EQ(elsewhere->activity(), UpdateActivity::idle());
    EXPECT_TRUE(standardCalls_.empty());
}

TEST_F(UpdateControllerTest, ActivationChecksAgainOnlyAfterHalfAnHour) {
    auto controller = make(setup());
    ASSERT_TRUE(waitFor([&] { return controller->activity() == UpdateActivity::waiting("2.1"); }));
    ASSERT_TRUE(waitFor([&] { return controller->canCheckForUpdates(); }));
    // Clears the waiting state, so that the same state at the end of the test can only come from a
    // new check.
    controller->apply(UpdateEvent::of(UpdateEvent::Kind::attended));
    now_ += 600;
    controller->activated();
    EXPECT_TRUE(controller->canCheckForUpdates());
    // The clock goes from 10,000 to 10,600 and then to 11,800, exactly 1,800 seconds after the
    // first check. The limit itself therefore counts as due, and the earlier activation must not
    // have restarted the count.
    now_ += 1200;
    controller->activated();
    EXPECT_FALSE(controller->canCheckForUpdates());
    ASSERT_TRUE(waitFor([&] { return controller->activity() == UpdateActivity::waiting("2.1"); }));
}

// Holds for a build configured with neither an updater nor a feedback endpoint; setting either one
// for the test build makes it fail.
TEST(BuildSettings, TheDefaultBuildHasNoUpdaterAndSendsFeedbackByMail) {
    EXPECT_EQ(BuildSettings::updaterSetup(nullptr).has_value(), false);
    EXPECT_FALSE(BuildSettings::feedbackPoster().hasEndpoint());
    EXPECT_FALSE(BuildSettings::displayVersion().empty());
}

}  // namespace
}  // namespace veltrin
