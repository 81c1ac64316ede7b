/*
 * Pins down how the controller chooses between presenting the sheet, showing the pill and showing
 * nothing. Most controller tests build a Launch from a made-up history, then call settle,
 * filesArrived and the open methods in a set order and check the state after each step. The rest
 * use temporary folders to check how the previous build is recorded in settings and how notes are
 * read from JSON. The last test joins both halves through forApplication, with the shipped notes
 * and an empty settings file.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <fstream>

#include "Veltrin/updates/WhatsNewController.h"

namespace veltrin {
namespace {

const std::vector<ReleaseNote> notes = {
    {"2.0", "41", {{"forty-one", "d"}}, {}},
    {"2.1", "42", {{"forty-two", "d"}}, {"small"}},
};

// A controller of version 2.1 (build 42) launched after the given history.
struct Launch {
    // The lambda captures this to count its calls, so the Launch has to stay where it was built
    // for as long as its controller may ask for the history.
    explicit Launch(LaunchHistory history)
        : controller("2.1", 42, notes, [this, history] {
              ++historyReads;
              return history;
          }) {}

    // Declared before controller because members are initialised in this order: the zero must be
    // in place if the history is read while the controller is being built.
    int historyReads = 0;
    WhatsNewController controller;
};

// Build 40 is below both notes, 41 and 42, so an update from it to build 42 has two versions to
// show.
const LaunchHistory updatedFrom40{40, true};

TEST(WhatsNewController, AnUpdateShowsTheSheetOnceSettled) {
    Launch launch(updatedFrom40);
    auto& c = launch.controller;
    QSignalSpy changed(&c, &WhatsNewController::changed);
    EXPECT_FALSE(c.isPresented());
    c.settle(true);
    EXPECT_TRUE(c.isPresented());
    EXPECT_FALSE(c.showsPill());
    EXPECT_EQ(c.versions().size(), 2u);
    EXPECT_EQ(changed.count(), 1);
    // Once the sheet is done, a second settle must neither present it again nor read the history
    // again.
    c.sheetDone();
    c.settle(true);
    EXPECT_FALSE(c.isPresented());
    EXPECT_EQ(launch.historyReads, 1);
}

TEST(WhatsNewController, FilesTurnTheSheetIntoThePill) {
    Launch before(updatedFrom40);
    before.controller.filesArrived();
    before.controller.settle(true);
    EXPECT_FALSE(before.controller.isPresented());
    EXPECT_TRUE(before.controller.showsPill());

    Launch withQueue(updatedFrom40);
    // Passing false is enough to get the pill, without any call to filesArrived.
    withQueue.controller.settle(false);
    EXPECT_TRUE(withQueue.controller.showsPill());

    Launch after(updatedFrom40);
    after.controller.settle(true);
    after.controller.filesArrived();
    EXPECT_FALSE(after.controller.isPresented());
    EXPECT_TRUE(after.controller.showsPill());
    after.controller.openFromPill();
    EXPECT_TRUE(after.controller.isPresented());
    EXPECT_FALSE(after.controller.showsPill());
    EXPECT_EQ(after.controller.versions().size(), 2u);
    // A sheet the user opened from the pill stays up when files arrive, unlike the one that settle
    // presented above.
    after.controller.filesArrived();
    EXPECT_TRUE(after.controller.isPresented());
}

TEST(WhatsNewController, TheMenuShowsTheRunningVersionOrNothing) {
    // The previous build equals the running build 42, so there is no update to announce and only
    // the menu brings up the sheet.
    Launch quiet(LaunchHistory{42, true});
    quiet.controller.settle(true);
    EXPECT_FALSE(quiet.controller.isPresented());
    quiet.controller.openFromMenu();
    EXPECT_TRUE(quiet.controller.isPresented());
    ASSERT_EQ(quiet.controller.versions().size(), 1u);
    EXPECT_EQ(quiet.controller.versions()[0].version, "2.1");
    quiet.controller.filesArrived();
    EXPECT_TRUE(quiet.controller.isPresented());

    // With no notes at all the menu still presents a sheet, whose version list is empty. After it
    // is dismissed, openFromPill has nothing to open.
    WhatsNewController bare("3.0", 50, {}, [] { return LaunchHistory{}; });
    bare.openFromMenu();
    EXPECT_TRUE(bare.isPresented());
    EXPECT_TRUE(bare.versions().empty());
    bare.sheetDismissed();
    bare.openFromPill();
    EXPECT_FALSE(bare.isPresented());
}

TEST(LaunchRecord, ReadsThePreviousBuildAndRecordsTheRunningOne) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    const auto first = LaunchRecord::readAndRecord(settings, 42);
    EXPECT_EQ(first.previousBuild, std::nullopt);
    EXPECT_FALSE(first.ranBefore);
    settings.setValue(UpdaterSettings::lastCheckKey, 1000.0);
    QSettings reopened(folder.filePath("settings.ini"), QSettings::IniFormat);
    // The running build is unknown here, yet the 42 recorded by the first call must still come
    // back as the previous build.
    const auto second = LaunchRecord::readAndRecord(reopened, std::nullopt);
    EXPECT_EQ(second.previousBuild, 42);
    EXPECT_TRUE(second.ranBefore);
    // A leading plus sign is accepted, while a leading space makes the whole text no build number.
    EXPECT_EQ(LaunchRecord::currentBuild("+42"), 42);
    EXPECT_EQ(LaunchRecord::currentBuild(" 42"), std::nullopt);
}

TEST(WhatsNewController, ReadsNotesOrNothing) {
    QTemporaryDir folder;
    const std::filesystem::path file = folder.filePath("WhatsNew.json").toStdString();
    EXPECT_TRUE(WhatsNewController::readNotes(file).empty());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // readNotes opens the file. The later write truncates it, and its numeric version makes the
    // result empty.
    std::ofstream(file)
        << "[{\"version\":\"2.1\",\"build\":\"42\",\"highlights\":[],\"smaller\":[]}]";
    EXPECT_EQ(WhatsNewController::readNotes(file).size(), 1u);
    std::ofstream(file) << "[{\"version\":2}]";
    EXPECT_TRUE(WhatsNewController::readNotes(file).empty());
}

TEST(WhatsNewController, TheShippedNotesReadAndTheFirstLaunchShowsNothing) {
    const std::filesystem::path resources = VELTRIN_TEST_SOURCE_DIR "/Resources";
    EXPECT_FALSE(WhatsNewController::readNotes(resources / "WhatsNew.json").empty());
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    // The controller has to be made before the two keys are set below: the test shows that marks
    // written later do not turn a first launch into an update.
    const auto controller = WhatsNewController::forApplication(resources, settings);
    // The updater starts after the controller is made and marks the launch before it settles.
    settings.setValue(UpdaterSettings::launchedBeforeKey, true);
    settings.setValue(UpdaterSettings::lastCheckKey, 1000.0);
    controller->settle(true);
    EXPECT_FALSE(controller->isPresented());
    EXPECT_FALSE(controller->showsPill());
    EXPECT_TRUE(settings.contains(WhatsNew::lastRunBuildKey));
}

}  // namespace
}  // namespace veltrin
