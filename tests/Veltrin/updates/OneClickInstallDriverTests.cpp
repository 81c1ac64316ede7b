/*
 * Checks when the one-click driver answers an update by itself and when it hands over to the
 * standard driver it wraps. The tests call the driver as an updater would and compare three
 * records: calls that reached the standard driver, progress events, and answers given to the
 * updater. The outcome turns on installsWhatItFinds, which a click sets for one use, and on a
 * safety callback asked at the moment of decision.
 */
#include <gtest/gtest.h>

#include "RecordingDriver.h"
#include "Veltrin/updates/OneClickInstallDriver.h"

namespace veltrin {
namespace {

using Event = UpdateProgress::Event;

// A one-click driver over a recording standard driver, with the queue's answer settable.
struct DriverFixture : testing::Test {
    // These records and the safe flag stand above the driver because it is built with references
    // to them; they must exist before it and outlive it.
    std::vector<std::string> standardCalls;
    std::vector<std::optional<Event>> events;
    std::vector<UpdateChoice> answers;
    bool safe = true;
    OneClickInstallDriver driver{std::make_unique<test::RecordingDriver>(standardCalls),
                                 [this] { return safe; }};

    void SetUp() override {
        driver.progress = [this](std::optional<Event> e) { events.push_back(e); };
    }
    UserDriver::Reply reply() {
        return [this](UpdateChoice c) { answers.push_back(c); };
    }
    void find() { driver.showUpdateFound(AppcastItem{}, FoundUpdateState{true}, reply()); }
};

TEST_F(DriverFixture, PillClickedAndIdleInstallsWithoutAWindow) {
    driver.installsWhatItFinds = true;
    driver.showUserInitiatedUpdateCheck([] {});
    find();
    // Empty means that even the user's check was kept from the standard driver, so no window
    // appears between click and download.
    EXPECT_TRUE(standardCalls.empty());
    EXPECT_EQ(answers, std::vector<UpdateChoice>{UpdateChoice::install});
    EXPECT_EQ(events, std::vector<std::optional<Event>>{Event::downloadStarted()});
    EXPECT_FALSE(driver.installsWhatItFinds);
}

TEST_F(DriverFixture, AJobStartedAfterTheClickLeavesTheUpdateToTheStandardWindow) {
    driver.installsWhatItFinds = true;
    // Set after the click, so the driver must ask when the update is found. The click is spent all
    // the same, or a later find would install unasked.
    safe = false;
    find();
    EXPECT_EQ(standardCalls, std::vector<std::string>{"found"});
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(driver.installsWhatItFinds);
    EXPECT_TRUE(driver.holdsUnansweredReply());
}

TEST_F(DriverFixture, AHeldUpdateInstallsOnAClickWhenItComesIntoFocus) {
    std::vector<std::string> calls;
    // A driver of its own, because the test needs the pointer to the recording one, taken before
    // ownership moves. The pointer stays valid while oneClick lives.
    auto standard = std::make_unique<test::RecordingDriver>(calls);
    auto* recording = standard.get();
    OneClickInstallDriver oneClick(std::move(standard), [] { return true; });
    oneClick.showUpdateFound(AppcastItem{}, FoundUpdateState{}, reply());
    oneClick.installsWhatItFinds = true;
    oneClick.showUpdateInFocus();
    EXPECT_EQ(answers, std::vector<UpdateChoice>{UpdateChoice::install});
    EXPECT_EQ(calls, std::vector<std::string>{"found"});
    // Answered already: the next focus goes to the standard window and nothing is sent twice.
    recording->lastReply(UpdateChoice::install);
    oneClick.installsWhatItFinds = true;
    oneClick.showUpdateInFocus();
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(calls.back(), "inFocus");
}

// No click is set here: safety alone decides between answering and showing the window.
TEST_F(DriverFixture, ReadyToRelaunchInstallsOnlyWhenSafe) {
    driver.showReadyToInstallAndRelaunch(reply());
    EXPECT_EQ(answers, std::vector<UpdateChoice>{UpdateChoice::install});
    safe = false;
    driver.showReadyToInstallAndRelaunch(reply());
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(standardCalls, std::vector<std::string>{"readyToInstall"});
}

TEST_F(DriverFixture, ProgressInsteadOfWindowsAndDismissalSpendsEverything) {
    driver.showDownloadInitiated([] {});
    driver.showDownloadExpectedLength(100);
    driver.showDownloadReceived(50);
    driver.showExtractionStarted();
    driver.showExtractionProgress(0.5);
    driver.showInstallingUpdate(false, [] {});
    // Installing is the one step that reaches the standard driver as well as the event list; the
    // start of extraction is reported as progress 0.
    EXPECT_EQ(standardCalls, std::vector<std::string>{"installing"});
    EXPECT_EQ(events, (std::vector<std::optional<Event>>{
                          Event::downloadStarted(), Event::expectedLength(100), Event::received(50),
                          Event::extracting(0), Event::extracting(0.5), Event::installing()}));
    // The click is not set yet, so this update goes to the standard driver and its reply stays
    // open, which gives the dismissal something to drop.
    find();
    driver.installsWhatItFinds = true;
    driver.dismissUpdateInstallation();
    EXPECT_EQ(events.back(), std::nullopt);
    EXPECT_FALSE(driver.installsWhatItFinds);
    EXPECT_FALSE(driver.holdsUnansweredReply());
    // Had the click survived the dismissal, this find would be answered with install.
    find();
    EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace veltrin
