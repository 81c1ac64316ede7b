#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "FakeQueue.h"
#include "Legibility.h"
#include "Veltrin/updates/FeedbackSheet.h"
#include "Veltrin/updates/WhatsNewSheet.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/JobList.h"
#include "Veltrin/window/WindowFooter.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {
namespace {

using test::FakeQueue;
using testing::illegibleTexts;
using Texts = std::vector<std::string>;

// Every text reads at 4.5:1 or more over what it is drawn on, in a light palette and a dark one.
const struct {
    const char* name;
    bool dark;
} palettes[] = {{"light", false}, {"dark", true}};

// The window empty, then with a row of each look, unfocused and focused, and the notice shown
// while a folder opens.
TEST(Legibility, TheWindowsTexts) {
    for (const auto& each : palettes) {
        SCOPED_TRACE(each.name);
        testing::AppPalette palette(each.dark);
        FakeQueue queue;
        ContentView view{WindowServices{queue}};
        view.resize(900, 760);
        view.show();
        const std::vector<QWidget*> painted{view.footer()->privacy()};
        EXPECT_EQ(illegibleTexts(view, painted), Texts{}) << "empty";
        queue.put("/in/ready.png", JobState::ready);
        queue.put("/in/failed.png", JobState::failed).detail = "This file is damaged.";
        queue.put("/in/unchanged.png", JobState::unchanged).response->outcome = Outcome::unchanged;
        queue.put("/in/running.png", JobState::running);
        queue.put("/in/saved.png", JobState::saved);
        queue.revealingFile = "/in/saved.png";
        queue.publish();
        EXPECT_EQ(illegibleTexts(view, painted), Texts{}) << "rows";
        for (const auto& job : queue.list) {
            view.list()->setFocused(job.id);
            EXPECT_EQ(illegibleTexts(view, painted), Texts{}) << job.source << " focused";
        }
    }
}

// At every width the window may have, the privacy line reads whole, or cut with "…" and whole in
// its tooltip, or is the lock alone with the sentence as its tooltip; never cut short silently.
TEST(Legibility, ThePrivacyLineIsWholeOrVisiblyCut) {
    const QString whole = PlatformWording::privacyLine;
    testing::AppPalette palette(true);
    FakeQueue queue;
    ContentView view{WindowServices{queue}};
    view.show();
    auto* line = view.footer()->privacy();
    for (const int width : {600, 330, 300, 250, 200, 100}) {
        SCOPED_TRACE(width);
        line->resize(width, line->height());
        const auto shown = view.footer()->privacyShown();
        const auto tooltip = view.footer()->privacy()->toolTip();
        if (shown == whole)
            EXPECT_EQ(tooltip, QString());
        else {
            EXPECT_TRUE(shown.isEmpty() || shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.isEmpty() || shown.startsWith(PlatformWording::privacyShort));
            EXPECT_EQ(tooltip, whole);
        }
    }
}

// The feedback sheet writing, with its notice, and its thanks.
TEST(Legibility, TheFeedbackSheetsTexts) {
    for (const auto& each : palettes) {
        SCOPED_TRACE(each.name);
        testing::AppPalette palette(each.dark);
        FeedbackSheet sheet(
            Diagnostics("2.1", "42", "Debian GNU/Linux 12", "Box",
                        "Original "
                        "preserved."),
            FeedbackPoster(std::nullopt, {}),
            [](const std::string&, QObject*, FeedbackSheet::MailOpened opened) { opened(false); });
        sheet.show();
        EXPECT_EQ(illegibleTexts(sheet), Texts{});
        sheet.openMail();
        ASSERT_TRUE(sheet.findChild<QLabel*>("notice")->isVisible());
        EXPECT_EQ(illegibleTexts(sheet), Texts{});
        // The thanks show only once a post landed; they are written for the same sheet.
        const auto* thanks = sheet.findChild<QLabel*>("thanks");
        EXPECT_GE(
            TextContrast::ratio(testing::brandColour(thanks->palette().color(QPalette::WindowText)),
                                testing::brandColour(sheet.palette().color(QPalette::Window))),
            TextContrast::minimum);
    }
}

// The release notes of two versions, the smaller changes unfolded, and the note of none.
TEST(Legibility, TheReleaseNotesTexts) {
    const std::vector<WhatsNewVersion> versions{
        {"2.1", {{"Lighter PDFs", "Scanned pages weigh half as much."}}, {"A faster start."}},
        {"2.0", {{"Videos", "Share copies of your films."}}, {}}};
    for (const auto& each : palettes) {
        SCOPED_TRACE(each.name);
        testing::AppPalette palette(each.dark);
        WhatsNewSheet sheet("2.1", versions);
        sheet.show();
        sheet.findChild<QToolButton*>("smallerToggle")->click();
        EXPECT_EQ(illegibleTexts(sheet), Texts{});
        WhatsNewSheet empty("2.1", {});
        empty.show();
        EXPECT_EQ(illegibleTexts(empty), Texts{});
    }
}

}  // namespace
}  // namespace veltrin
