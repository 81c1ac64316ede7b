/*
 * Drives a job row through its public controls and checks what it shows and what it asks of the
 * queue. The usual path is to put a job in a chosen state into a FakeQueue, build a JobRow on that
 * job, then read the row's widgets or the calls the queue recorded. Fields of the job are set
 * before the row is built; a later change reaches the row through update, called by the test or
 * from the queue's changed signal. The queue is declared before its row, so it outlives it.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Eventually.h"
#include "FakeQueue.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/DragsCopy.h"
#include "Veltrin/window/FileThumbnail.h"
#include "Veltrin/window/JobRow.h"
#include "Veltrin/window/RowProgress.h"
#include "VeltrinCore/domain/SourceCheck.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

using test::FakeQueue;

// The caller owns the menu makeContextMenu returns, so it is held here and deleted on return.
// Separators become "-", which lets a case check the grouping as well as the order of the entries.
std::vector<std::string> menuTitles(JobRow& row) {
    std::unique_ptr<QMenu> menu(row.makeContextMenu());
    std::vector<std::string> titles;
    for (auto* action : menu->actions())
        titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return titles;
}

// Asks isHidden, not isVisible: the row under test is never put on screen, and a child of an
// unshown window is never visible, while isHidden still tells whether the row itself hid the
// button. The order is that of the list below, not of the layout.
std::vector<std::string> shownButtons(JobRow& row) {
    std::vector<std::string> shown;
    for (auto* button :
         {row.cancelButton(), row.showButton(), row.previewButton(), row.saveButton()})
        if (!button->isHidden())
            shown.push_back(button->text().toStdString());
    // Recorded under a fixed word instead of its text, and last, so the cases list it last too.
    if (!row.removeButton()->isHidden())
        shown.push_back("remove");
    return shown;
}

// A finished copy whose original is away, cannot be read or sits on a share that does not
// answer offers no Save, which would not save it: the row says why instead, and still offers
// its preview. While Save checks the original, the row says so and its Save control, in the
// row and in its menu, stops the check.
TEST(JobRow, ControlsAndContextMenuFollowTheState) {
    // The last two fields have defaults, so a case names them only where the original's standing
    // or a running check changes what the row offers.
    struct Case {
        JobState state;
        std::vector<std::string> buttons;
        std::vector<std::string> menu;
        SourceStanding original = SourceStanding::asRead;
        bool checking = false;
    } cases[] = {
        {JobState::queued, {"Cancel"}, {"Show Original in Folder", "-", "Cancel"}},
        {JobState::running, {"Cancel"}, {"Show Original in Folder", "-", "Cancel"}},
        {JobState::ready,
         {"Preview", "Save", "remove"},
         {"Preview", "Save", "Save To…", "Show Original in Folder", "-", "Remove from List"}},
        {JobState::ready,
         {"Preview", "remove"},
         {"Preview", "Show Original in Folder", "-", "Remove from List"},
         SourceStanding::missing},
        {JobState::ready,
         {"Preview", "remove"},
         {"Preview", "Show Original in Folder", "-", "Remove from List"},
         SourceStanding::unreadable},
        {JobState::ready,
         {"Preview", "remove"},
         {"Preview", "Show Original in Folder", "-", "Remove from List"},
         SourceStanding::silent},
        {JobState::ready,
         {"Preview", "Stop Checking", "remove"},
         {"Preview", "Stop Checking", "Show Original in Folder", "-", "Remove from List"},
         SourceStanding::asRead,
         true},
        {JobState::saved,
         {"Show in Folder"},
         {"Show Copy in Folder", "Show Original in Folder", "-", "Remove from List"}},
        {JobState::failed, {"remove"}, {"Show Original in Folder", "-", "Remove from List"}},
    };
    for (const auto& each : cases) {
        // Several cases share the ready state, so the trace adds the standing's number and the
        // check to tell which one failed.
        SCOPED_TRACE(std::string(label(each.state)) + " " +
                     std::to_string(static_cast<int>(each.original)) +
                     (each.checking ? " checking" : ""));
        FakeQueue queue;
        auto& job = queue.put("/in/holiday.png", each.state);
        // Set before the row is built: the row takes its controls from the job as it is then, and
        // no update follows here.
        job.sourceStanding = each.original;
        job.checkingOriginal = each.checking;
        JobRow row(job, queue, nullptr);
        // With the focus, so the remove button a settled row offers shows.
        row.setFocused(true);
        EXPECT_EQ(shownButtons(row), each.buttons);
        EXPECT_EQ(menuTitles(row), each.menu);
        // Where waiting gives a sentence for this standing, the row must show that very sentence;
        // where it gives none, the detail is not checked here.
        if (const auto waiting = SourceCheck::waiting(each.original)) {
            EXPECT_EQ(row.detailLabel()->text().toStdString(), *waiting);
        }
        if (each.checking) {
            EXPECT_EQ(row.detailLabel()->text().toStdString(), Refusals::originalChecking);
            // Space presses the focused kind of control a push button is, so this is the Save
            // button's own action. Comparing the whole list of calls also proves that no save was
            // asked for besides the stop.
            QTest::keyClick(row.saveButton(), Qt::Key_Space);
            EXPECT_EQ(queue.calls, std::vector<std::string>{"stop checking holiday.png"});
        }
    }
}

// Until the file's own picture arrives, and where none can be made, the row draws a symbol of
// the file's kind: a file that is no picture is never drawn as a photo.
TEST(JobRow, ThePlaceholderPictureMatchesTheFilesKind) {
    struct Case {
        const char* source;
        const char* symbol;
    } cases[] = {
        {"/in/holiday.png", "photo"}, {"/in/IMG_0001.HEIC", "photo"}, {"/in/scan.pdf", "doc"},
        {"/in/clip.MOV", "film"},     {"/in/notes.txt", "doc.blank"}, {"/in/archive", "doc.blank"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.source);
        FakeQueue queue;
        JobRow row(queue.put(each.source, JobState::failed), queue, nullptr);
        const auto* picture = row.thumbnail();
        // Built from the picture's own palette, so the comparison holds whatever colours the test
        // machine uses. Colour strength and size must match those the row draws with, or the
        // pixels differ.
        const auto expected =
            Symbols::pixmap(each.symbol, Brand::textAt(picture->palette(), 0.55), 24);
        // Two null pictures would compare equal, so a symbol name that draws nothing must fail
        // here and not pass below.
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(picture->pixmap().toImage(), expected.toImage());
    }
}

TEST(JobRow, ShowsTheSavingAndTheNameItSavesAs) {
    FakeQueue queue;
    JobRow row(queue.put("/in/holiday.png", JobState::ready), queue, nullptr);
    EXPECT_FALSE(row.sizeLabel()->text().isEmpty());
    // The sign is the typographic minus, U+2212, not a hyphen. The test sets no sizes itself: the
    // 40% follows from the job the fake queue makes.
    EXPECT_EQ(row.savingLabel()->text().toStdString(), "−40%");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(row.savesAs(), (SaveTarget{"holiday-veltrin.png", true}));
    EXPECT_TRUE(row.saveButton()->toolTip().contains("holiday-veltrin.png"));
    EXPECT_TRUE(row.tagLabel()->isHidden());
}

// A tag is a capsule as tall as its line of text, not a grey button stretched over a row whose
// texts take three lines.
TEST(JobRow, TheTagIsACapsuleAsTallAsItsLine) {
    FakeQueue queue;
    auto& job = queue.put("/in/p.heic", JobState::unchanged);
    // A job left unchanged has no copy to offer, so the scratch is dropped and the response below
    // gives the same size twice: 3,000,000 and 3,000,000, no saving.
    job.scratch.reset();
    job.detail = "No smaller copy at this quality.";
    job.response = WorkerResult(Outcome::unchanged, job.detail, 3'000'000, 3'000'000);
    JobRow row(job, queue, nullptr);
    // Heights are only settled once the layout has run, hence the fixed size, the show and the
    // round of events before any geometry is read.
    row.resize(700, row.sizeHint().height());
    row.show();
    QCoreApplication::processEvents();
    auto* tag = row.tagLabel();
    ASSERT_FALSE(tag->isHidden());
    EXPECT_EQ(tag->text(), "Already small");
    EXPECT_EQ(tag->height(), tag->fontMetrics().height() + 6);
    EXPECT_GT(row.height(), 2 * tag->height()) << "the row holds its name, sentence and offer";
    // The image starts transparent and the tag is rendered without its window background, so a
    // pixel the capsule does not paint keeps an alpha of 0.
    QImage drawn(tag->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    tag->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    // The corner lies outside the rounded end and must stay unpainted, while the middle of the
    // second pixel line lies inside the capsule.
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0) << "round ends";
    EXPECT_GT(drawn.pixelColor(drawn.width() / 2, 1).alpha(), 0);
}

TEST(JobRow, RunningProgressNeverReadsAHundred) {
    FakeQueue queue;
    auto& job = queue.put("/in/clip.mp4", JobState::running);
    JobRow row(job, queue, nullptr);
    EXPECT_EQ(row.progressBar()->maximum(), 0);  // no progress yet: indeterminate
    for (const auto& [fraction, percent] :
         {std::pair{0.5, 50}, {0.004, 0}, {0.999, 99}, {1.0, 99}}) {
        job.progress = fraction;
        row.update(job);
        EXPECT_EQ(row.progressBar()->value(), percent) << fraction;
    }
}

// The share of the bar's middle line drawn in the highlight colour.
double filledShare(RowProgress& bar) {
    // The grabbed image may have more pixels than the widget has units on a dense screen, so the
    // share is taken from the image's own width.
    const auto image = bar.grab().toImage();
    const auto highlight = bar.palette().color(QPalette::Highlight);
    // Only exact matches count, so blended pixels at an edge are left out: 98 matching pixels of
    // 200 give 0.49. Callers therefore compare with a tolerance or a bound.
    int filled = 0;
    for (int x = 0; x < image.width(); ++x)
        filled += image.pixelColor(x, image.height() / 2) == highlight;
    return double(filled) / image.width();
}

// Follows the bar through its changes: sweeping while no progress is known, still once a fraction
// arrives, sweeping again when the fraction is taken away, and stopped when the row is hidden.
TEST(JobRow, AFileAtWorkWithoutProgressShowsAMovingSegmentNotAFullBar) {
    FakeQueue queue;
    auto& job = queue.put("/in/photo.jpg", JobState::running);
    JobRow row(job, queue, nullptr);
    row.show();
    auto& bar = *row.progressBar();
    ASSERT_TRUE(bar.isSweeping());
    EXPECT_LT(filledShare(bar), 0.5);
    // Polls until the segment has left its first position, which proves movement without relying
    // on a fixed waiting time.
    const double start = bar.sweepPosition();
    ASSERT_TRUE(testing::eventually([&] { return bar.sweepPosition() != start; }));

    job.progress = 0.5;
    row.update(job);
    EXPECT_FALSE(bar.isSweeping());
    EXPECT_NEAR(filledShare(bar), 0.5, 0.1);
    job.progress.reset();
    row.update(job);
    EXPECT_TRUE(bar.isSweeping());
    row.hide();
    EXPECT_FALSE(bar.isSweeping());
}

// Out of sight the remove button is hidden, not a transparent or disabled button that a
// screen reader would still announce, and it keeps its place so nothing moves as it shows.
TEST(JobRow, TheRemoveButtonShowsUnderThePointerOrWithTheFocus) {
    FakeQueue queue;
    JobRow row(queue.put("/in/broken.png", JobState::failed), queue, nullptr);
    row.show();
    auto* remove = row.removeButton();
    // The state is a snapshot returned by value, so it is asked for anew each time instead of
    // being kept.
    const auto accessibleState = [&] {
        return QAccessible::queryAccessibleInterface(remove)->state();
    };
    // Taken while the button is still hidden, to compare with its place once it shows: a layout
    // that gave hidden buttons no room would move it.
    const auto place = remove->geometry();
    EXPECT_FALSE(remove->isVisible());
    EXPECT_TRUE(accessibleState().invisible);
    row.setHovering(true);
    EXPECT_TRUE(remove->isVisible());
    EXPECT_FALSE(accessibleState().invisible);
    EXPECT_FALSE(accessibleState().disabled);
    EXPECT_EQ(remove->geometry(), place);
    // Ends the hover first, so that the focus alone has to bring the button back.
    row.setHovering(false);
    EXPECT_FALSE(remove->isVisible());
    row.setFocused(true);
    EXPECT_TRUE(remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(queue.calls, std::vector<std::string>{"discard broken.png"});
}

// Space previews and Return saves on a ready row, while a queued row has nothing to preview and
// leaves Space alone.
TEST(JobRow, KeysActOnTheJob) {
    FakeQueue queue;
    JobRow row(queue.put("/in/a.png", JobState::ready), queue, nullptr);
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(queue.previewed, row.job().id);
    QTest::keyClick(&row, Qt::Key_Return);
    EXPECT_EQ(queue.calls.back(), "save a.png");

    FakeQueue waiting;
    JobRow queued(waiting.put("/in/b.png", JobState::queued), waiting, nullptr);
    // Sent by hand because the test must read the event afterwards. A key event starts out
    // accepted, so finding it not accepted shows that the row declined it, which lets Qt offer the
    // key to the parent widget.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(&queued, &space);
    EXPECT_FALSE(space.isAccepted());
}

TEST(JobRow, AccessibleActionsCancelOrRemoveAndShowTheOriginal) {
    FakeQueue queue;
    JobRow row(queue.put("/in/a.png", JobState::running), queue, nullptr);
    // Qt keeps and owns the interface, so it is not deleted here, and the same one is asked again
    // after the row changes.
    auto* accessible = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), row.accessibleName());
    const auto names = accessible->actionInterface()->actionNames();
    EXPECT_EQ(names, QStringList({"Cancel a.png", "Show original in the file manager"}));
    // The names read by a screen reader are also the keys doAction takes, so the list just read is
    // passed back.
    accessible->actionInterface()->doAction(names[0]);
    accessible->actionInterface()->doAction(names[1]);
    EXPECT_EQ(queue.calls, (std::vector<std::string>{"cancel a.png", "show original a.png"}));

    // The row is handed another job, so both the file's name and the verb of the first action must
    // follow: Cancel for a running job, Remove for a ready one.
    row.update(queue.put("/in/b.png", JobState::ready));
    EXPECT_EQ(accessible->actionInterface()->actionNames().front().toStdString(),
              "Remove b.png from the list");
}

// Delete cancels a running job and removes a settled one. Without a check for key repeat, holding
// the key would do both in one go, and the row would vanish before the user saw it cancelled.
TEST(JobRow, AHeldDeleteKeyStopsOnceTheRowChanged) {
    FakeQueue queue;
    auto& job = queue.put("/in/a.png", JobState::running);
    JobRow row(job, queue, nullptr);
    // Keeps the row in step with the queue, so that it really is in its cancelled state when the
    // repeat arrives. The list is empty after the final removal, and front must not be called on
    // it then.
    QObject::connect(&queue, &WindowQueue::changed, &row, [&] {
        if (!queue.list.empty())
            row.update(queue.list.front());
    });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(&row, &press);
    ASSERT_EQ(queue.list.front().state, JobState::cancelled);
    // The last argument marks the event as an automatic repeat, the one thing that sets it apart
    // from the first press.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&row, &repeat);
    EXPECT_EQ(queue.list.size(), 1u);
    EXPECT_EQ(queue.calls, std::vector<std::string>{"cancel a.png"});
    // A fresh press, not a repeat, is a new decision and removes the job.
    QCoreApplication::sendEvent(&row, &press);
    EXPECT_TRUE(queue.list.empty());
}

TEST(JobRow, DragCarriesTheCopyOnlyWhileItCanBeSaved) {
    FakeQueue queue;
    // The file the fake queue hands out for a drag, expected back below as the payload's single
    // URL.
    queue.dragged = "/scratch/drag/a-veltrin.png";
    JobRow ready(queue.put("/in/a.png", JobState::ready), queue, nullptr);
    ASSERT_TRUE(ready.dragsCopy()->isEnabled());
    EXPECT_FALSE(ready.thumbnail()->toolTip().isEmpty());
    // The caller owns the payload. A real drag would pass it on; here the test deletes it.
    std::unique_ptr<QMimeData> carried(ready.dragsCopy()->payload());
    ASSERT_EQ(carried->urls().size(), 1);
    EXPECT_EQ(carried->urls().front().toLocalFile().toStdString(), "/scratch/drag/a-veltrin.png");

    // A running job has no finished copy, so neither the drag nor the tooltip may promise one.
    JobRow running(queue.put("/in/b.png", JobState::running), queue, nullptr);
    EXPECT_FALSE(running.dragsCopy()->isEnabled());
    EXPECT_TRUE(running.thumbnail()->toolTip().isEmpty());
}

}  // namespace
}  // namespace veltrin
