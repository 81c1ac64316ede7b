#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "Eventually.h"
#include "FakeQueue.h"
#include "Legibility.h"
#include "Veltrin/base/FocusReturn.h"
#include "Veltrin/mascot/DozSettings.h"
#include "Veltrin/mascot/DozSystemState.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/EmptyState.h"
#include "Veltrin/window/JobList.h"
#include "Veltrin/window/JobRow.h"
#include "Veltrin/window/RevealNotice.h"
#include "Veltrin/window/StatusLine.h"
#include "Veltrin/window/WindowFooter.h"
#include "Veltrin/window/Wordmark.h"

namespace veltrin {
namespace {

using test::FakeQueue;

struct Window {
    FakeQueue queue;
    ContentView view{WindowServices{queue}};
};

QMimeData* files(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& path : paths)
        urls << QUrl::fromLocalFile(path);
    urls << QUrl("https://example.com/not-a-file.png");
    data->setUrls(urls);
    return data;
}

// Whether the row, where the list's layout has put it, shows in full in the list's viewport.
bool showsInView(const JobList& list, const JobRow& row) {
    const QRect placed(row.mapTo(list.viewport(), QPoint(0, 0)), row.size());
    return list.viewport()->rect().contains(placed);
}

// Shows the window at 600 × 400 with ten rows, more than fit: the first in `firstState`, the
// others failed.
JobList* showTenRows(Window& window, JobState firstState = JobState::failed) {
    window.view.resize(600, 400);
    window.view.show();
    for (int n = 0; n < 10; ++n)
        window.queue.put("/in/first-" + std::to_string(n) + ".png",
                         n == 0 ? firstState : JobState::failed);
    window.queue.publish();
    return window.view.list();
}

// Adds `count` queued rows below the others, as a batch.
void addBatch(Window& window, int count) {
    for (int n = 0; n < count; ++n)
        window.queue.put("/in/later-" + std::to_string(n) + ".png", JobState::queued);
    window.queue.publish();
}

TEST(ContentView, EmptyStateAnswersADragAndADropAddsTheFilesInOrder) {
    Window window;
    auto* title = window.view.emptyState()->title();
    EXPECT_EQ(title->text(), "Drop a little baggage.");
    std::unique_ptr<QMimeData> data(files({"/in/b.png", "/in/a.png"}));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&window.view, &enter);
    EXPECT_TRUE(window.view.isTargeted());
    EXPECT_EQ(title->text(), "A soft landing, right here.");
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window.view, &drop);
    EXPECT_FALSE(window.view.isTargeted());
    EXPECT_EQ(window.queue.calls, (std::vector<std::string>{"add /in/b.png", "add /in/a.png"}));
    EXPECT_EQ(window.view.list()->rows().size(), 2u);
}

TEST(ContentView, AddFilesAndAClickOnTheEmptyPanelAskForFiles) {
    Window window;
    QTest::mouseClick(window.view.emptyState()->addFiles(), Qt::LeftButton);
    QTest::mouseClick(window.view.emptyState(), Qt::LeftButton);
    EXPECT_EQ(window.queue.calls, (std::vector<std::string>{"choose files", "choose files"}));
}

TEST(ContentView, FocusFollowsRemovedRowsAndArrowKeys) {
    Window window;
    for (const auto* name : {"/in/a.png", "/in/b.png", "/in/c.png"})
        window.queue.put(name, JobState::failed);
    window.queue.publish();
    auto* list = window.view.list();
    const auto a = window.queue.list[0].id, b = window.queue.list[1].id,
               c = window.queue.list[2].id;
    list->moveFocus(-1);
    EXPECT_EQ(list->focused(), a);
    QTest::keyClick(list->row(a), Qt::Key_Down);
    EXPECT_EQ(list->focused(), b);
    EXPECT_TRUE(list->row(b)->isFocused());
    window.queue.discard(b);
    EXPECT_EQ(list->focused(), c);
    window.queue.discard(c);
    EXPECT_EQ(list->focused(), a);
    window.queue.discard(a);
    EXPECT_EQ(list->focused(), std::nullopt);
}

// Puts three rows of copies to save in the list: two, so that "Save All" shows.
void putRows(Window& window) {
    for (const auto* name : {"/in/a.png", "/in/b.png", "/in/c.png"})
        window.queue.put(name, JobState::ready);
    window.queue.publish();
}

void showActive(Window& window) {
    window.view.resize(800, 600);
    window.view.show();
    window.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.view));
}

// Wherever the focus would fall on the list around the rows, it rests on the first row, seen and
// named, and the row keys act from there: as the window shows with rows, once files come into
// the empty list from its "Add Files…", and once an alert closes after the control that had the
// focus went.
TEST(ContentView, TheFocusRestsOnARowWhereverItWouldFallOnTheList) {
    static const struct {
        const char* name;
        void (*arrive)(Window&);
    } cases[] = {
        {"the window shows with rows",
         [](Window& window) {
             putRows(window);
             showActive(window);
         }},
        {"files come into the empty list",
         [](Window& window) {
             showActive(window);
             window.view.emptyState()->addFiles()->setFocus();
             putRows(window);
         }},
        {"files come from a panel over the empty list",
         [](Window& window) {
             showActive(window);
             window.view.emptyState()->addFiles()->setFocus();
             QDialog panel(&window.view);
             panel.show();
             panel.activateWindow();
             ASSERT_TRUE(testing::eventually([&] { return panel.isActiveWindow(); }));
             putRows(window);
             panel.close();
             window.view.activateWindow();
         }},
        {"an alert closes after the focused control went",
         [](Window& window) {
             putRows(window);
             showActive(window);
             window.view.footer()->saveAll()->setFocus();
             window.queue.shownAlert = AppAlert{"The copy wasn't saved", "The disk is full."};
             window.queue.publish();
             ASSERT_TRUE(window.view.alertBox());
             // "Save All" goes with the second copy to save.
             for (auto* saved : {&window.queue.list[0], &window.queue.list[1]})
                 saved->state = JobState::saved;
             window.queue.publish();
             window.view.alertBox()->accept();
             ASSERT_TRUE(testing::eventually([&] { return window.view.isActiveWindow(); }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        c.arrive(window);
        auto* list = window.view.list();
        const auto rows = list->rows();
        ASSERT_EQ(rows.size(), 3u);
        // A row comes to show on the layout's next turn, and has the focus from then on.
        EXPECT_TRUE(testing::eventually([&] { return QApplication::focusWidget() == rows[0]; }));
        EXPECT_TRUE(rows[0]->isVisible());
        EXPECT_FALSE(rows[0]->accessibleName().isEmpty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), rows[1]);
        EXPECT_EQ(list->focused(), window.queue.list[1].id);
    }
}

// Files added through the Open panel asked for from a footer button leave the focus on that
// button, from where Down goes on to the next; files that arrive from outside the window take it
// to their first row, from wherever it was.
TEST(ContentView, ThePanelsFilesLeaveTheFocusWhereItWasAndArrivalsTakeIt) {
    Window window;
    showActive(window);
    putRows(window);
    auto* feedback = window.view.footer()->feedback();
    feedback->setFocus();
    window.queue.choosing = [&] {
        // As the engine runs the panel: the focus goes back as it closes, then the file is added.
        const FocusReturn focus;
        QDialog panel(&window.view);
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        panel.close();
        focus.restore();
        window.queue.add({"/in/chosen.png"});
    };
    window.view.chooseFiles();
    ASSERT_EQ(window.view.list()->rows().size(), 4u);
    QTest::qWait(50);
    ASSERT_TRUE(testing::eventually([&] { return window.view.isActiveWindow(); }));
    EXPECT_EQ(QApplication::focusWidget(), feedback);
    QTest::keyClick(feedback, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), window.view.footer()->clearFinished());

    for (auto* from : {static_cast<QWidget*>(window.view.footer()->clearFinished()),
                       static_cast<QWidget*>(window.view.list()->rows()[1])}) {
        from->setFocus();
        window.queue.addGiven({"/in/arrived.png"});
        auto* arrived = window.view.list()->row(window.queue.list.back().id);
        EXPECT_TRUE(testing::eventually([&] { return QApplication::focusWidget() == arrived; }));
    }
}

// Ten files added through the Open panel (Ctrl+O, a path typed, Return) to a list whose focused
// row the view then leaves: the focus goes with the view to the first of them, so Space and
// Return act on a row the user sees. A focus the view keeps in sight stays where it was.
TEST(ContentView, TheFocusGoesWithTheViewToTheFilesAddedThroughThePanel) {
    const struct {
        const char* name;
        int focusedRow;
        int added;
        bool stays;
    } cases[] = {
        {"the view leaves the focused row", 0, 10, false},
        {"the focused row stays in view", 9, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        auto* list = showTenRows(window);
        window.view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window.view));
        const auto was = window.queue.list[std::size_t(c.focusedRow)].id;
        list->setFocused(was);
        ASSERT_TRUE(
            testing::eventually([&] { return QApplication::focusWidget() == list->row(was); }));
        window.queue.choosing = [&] {
            // As the engine runs the panel: the focus goes back as it closes, then the files
            // are added.
            const FocusReturn focus;
            QDialog panel(&window.view);
            panel.show();
            panel.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
            panel.close();
            focus.restore();
            addBatch(window, c.added);
        };
        window.view.chooseFiles();
        const auto firstAdded = window.queue.list[10].id;
        ASSERT_TRUE(testing::eventually([&] {
            return window.view.isActiveWindow() && showsInView(*list, *list->row(firstAdded));
        }));
        QApplication::processEvents();
        const auto expected = c.stays ? was : firstAdded;
        EXPECT_EQ(list->focused(), expected);
        EXPECT_TRUE(testing::eventually(
            [&] { return QApplication::focusWidget() == list->row(expected); }));
        EXPECT_TRUE(showsInView(*list, *list->row(expected)));
    }
}

// Files that arrive from outside with an alert (some given could not be taken), or while one
// is up, take the focus to their first row once it is answered, as they would without it.
TEST(ContentView, FilesThatArriveWithAnAlertTakeTheFocusAfterIt) {
    const AppAlert notAdded{"Some files were not added", "/in/typo.png: this file does not exist."};
    const struct {
        const char* name;
        bool alertFirst;
    } cases[] = {{"the alert comes with them", false}, {"the alert is up already", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        showActive(window);
        putRows(window);
        auto* feedback = window.view.footer()->feedback();
        feedback->setFocus();
        if (c.alertFirst) {
            window.queue.shownAlert = notAdded;
            window.queue.publish();
        }
        // As the engine does: the files are listed, then the alert raised.
        window.queue.addGiven({"/in/arrived.png"});
        window.queue.shownAlert = notAdded;
        window.queue.publish();
        auto* alert = window.view.alertBox();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(
            testing::eventually([&] { return alert->isAncestorOf(QApplication::focusWidget()); }));
        alert->accept();
        auto* arrived = window.view.list()->row(window.queue.list.back().id);
        EXPECT_TRUE(testing::eventually([&] { return QApplication::focusWidget() == arrived; }));
        EXPECT_EQ(window.view.list()->focused(), window.queue.list.back().id);
    }
}

// Home and End go to the first and the last row, Page Down and Page Up a viewful of rows down
// and up, the row reached always in view.
TEST(ContentView, HomeEndAndThePageKeysMoveAmongTheRows) {
    Window window;
    auto* list = showTenRows(window);
    window.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.view));
    list->setFocused(window.queue.list[0].id);
    const auto index = [&] {
        const auto focused = list->focused();
        const auto& jobs = window.queue.list;
        return int(std::find_if(jobs.begin(), jobs.end(),
                                [&](const Job& job) { return job.id == focused; }) -
                   jobs.begin());
    };
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        auto* row = list->row(*list->focused());
        EXPECT_TRUE(testing::eventually([&] { return showsInView(*list, *row); }));
        return index();
    };
    EXPECT_EQ(press(Qt::Key_End), 9);
    EXPECT_EQ(press(Qt::Key_Home), 0);
    // The last row that shows whole in a view starting at the first.
    const int page = press(Qt::Key_PageDown);
    ASSERT_GT(page, 0);
    ASSERT_LT(page, 9);
    const auto reach = [&](int row) {
        return list->row(window.queue.list[row].id)->geometry().bottom() + 1 -
               list->row(window.queue.list[0].id)->y();
    };
    EXPECT_LE(reach(page), list->viewport()->height());
    EXPECT_GT(reach(page + 1), list->viewport()->height());
    EXPECT_EQ(press(Qt::Key_PageUp), 0);
}

// The label of `row` that shows `text`, as a user finds it.
QWidget* labelShowing(JobRow& row, const QString& text) {
    for (auto* label : row.findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text)
            return label;
    return nullptr;
}

// A row's second line is selectable text, yet a click on it, as on any other part of the row,
// makes the row the focused one, and the arrows go on from there without a jump to the top.
TEST(ContentView, AClickAnywhereInARowFocusesItAndTheArrowsGoOnFromThere) {
    Window window;
    window.view.resize(600, 400);
    window.view.show();
    for (int n = 0; n < 10; ++n)
        window.queue.put("/in/" + std::to_string(n) + ".png", JobState::ready);
    window.queue.publish();
    window.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.view));
    auto* list = window.view.list();
    auto* scroll = list->verticalScrollBar();
    ASSERT_TRUE(testing::eventually([&] { return scroll->maximum() > 0; }));
    scroll->setValue(scroll->maximum());
    const auto rowAt = [&](int index) { return list->row(window.queue.list[index].id); };
    struct Case {
        const char* name;
        int row;
        QWidget* (*part)(JobRow&);
    } cases[] = {{"the second line", 7,
                  // A ready row of the fake queue: a copy of 600 bytes from 1000.
                  [](JobRow& row) { return labelShowing(row, "from 1 KB"); }},
                 {"the copy's size", 6, [](JobRow& row) -> QWidget* { return row.sizeLabel(); }},
                 {"the row itself", 8, [](JobRow& row) -> QWidget* { return &row; }}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto* part = each.part(*rowAt(each.row));
        ASSERT_NE(part, nullptr);
        QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(list->focused(), window.queue.list[each.row].id);
        EXPECT_EQ(QApplication::focusWidget(), rowAt(each.row));
        const int scrolled = scroll->value();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(list->focused(), window.queue.list[each.row + 1].id);
        EXPECT_GE(scroll->value(), scrolled) << "no jump back to the top";
    }
}

// Qt tells a row of the pointer only as the pointer moves; rows that the list moves under a
// still pointer hand the hover look on to the row now beneath it.
TEST(ContentView, RowsThatMoveUnderAStillPointerTakeTheHoverWithThem) {
    Window window;
    window.view.resize(600, 400);
    window.view.show();
    for (const auto* name : {"/in/a.png", "/in/b.png", "/in/c.png"})
        window.queue.put(name, JobState::failed);
    window.queue.publish();
    auto* list = window.view.list();
    auto* b = list->row(window.queue.list[1].id);
    auto* c = list->row(window.queue.list[2].id);
    ASSERT_TRUE(testing::eventually([&] { return !c->visibleRegion().isEmpty(); }));
    // No row has the focus, which shows a row's remove button as the pointer does.
    window.view.footer()->feedback()->setFocus();
    ASSERT_EQ(list->focused(), std::nullopt);
    QCursor::setPos(b->mapToGlobal(b->rect().center()));
    ASSERT_TRUE(testing::eventually([&] { return b->isHovering(); }));
    EXPECT_FALSE(c->isHovering());

    window.queue.discard(window.queue.list[0].id);
    EXPECT_TRUE(testing::eventually([&] { return c->isHovering(); }));
    EXPECT_FALSE(b->isHovering());
    EXPECT_FALSE(b->removeButton()->isVisible());
    EXPECT_TRUE(c->removeButton()->isVisible());
}

TEST(ContentView, RowsAddedBelowTheVisibleListAreScrolledIntoView) {
    Window window;
    auto* list = showTenRows(window);
    ASSERT_TRUE(testing::eventually(
        [&] { return !list->row(window.queue.list[0].id)->visibleRegion().isEmpty(); }));
    ASSERT_EQ(list->verticalScrollBar()->value(), 0);
    const auto focused = list->focused();

    addBatch(window, 3);
    const auto firstLater = window.queue.list[10].id;
    ASSERT_TRUE(
        testing::eventually([&] { return !list->row(firstLater)->visibleRegion().isEmpty(); }));
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    EXPECT_NE(list->focused(), focused);
    EXPECT_EQ(list->focused(), firstLater) << "the files that arrived have the focus";
}

// A batch added to a long list is scrolled into view with a whole row at the top of the list, not
// one half under the status line, and every added row shows.
TEST(ContentView, AnAddedBatchStartsTheViewAtARowsTop) {
    for (int added : {2, 3, 4}) {
        SCOPED_TRACE(added);
        Window window;
        auto* list = showTenRows(window);
        ASSERT_TRUE(testing::eventually(
            [&] { return !list->row(window.queue.list[0].id)->visibleRegion().isEmpty(); }));
        addBatch(window, added);
        const auto* lastAdded = list->row(window.queue.list.back().id);
        const auto* lastBefore = list->row(window.queue.list[9].id);
        ASSERT_TRUE(testing::eventually([&] {
            return lastAdded->y() > lastBefore->y() && list->verticalScrollBar()->value() > 0;
        }));
        EXPECT_TRUE(showsInView(*list, *lastAdded));
        const int offset = list->verticalScrollBar()->value();
        const auto rows = list->rows();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const JobRow* row) { return row->y() == offset; }))
            << "the view starts " << offset << " px down, not at a row's top";
        for (int n = 0; n < added; ++n)
            EXPECT_TRUE(showsInView(*list, *list->row(window.queue.list[10 + n].id)));
    }
}

// The top of the row the view starts in, the view scrolled `into` pixels further down: a row cut
// by the status line, as the wheel leaves it.
int cutInto(JobList& list, const JobRow& row, int into) {
    list.verticalScrollBar()->setValue(row.y() + into);
    return list.verticalScrollBar()->value() - into;
}

// Whether the list's view starts at a row's top edge.
bool startsAtARowsTop(JobList& list) {
    const auto rows = list.rows();
    return std::any_of(rows.begin(), rows.end(), [&](const JobRow* row) {
        return row->y() == list.verticalScrollBar()->value();
    });
}

// Whenever the list is laid out again (a preview closes, a copy is saved, rows go, the window
// is resized), it stays where it was with the row it starts in shown whole under the status
// line rather than partly under it.
TEST(ContentView, AfterTheListIsLaidOutAgainTheFirstVisibleRowIsWhole) {
    struct Case {
        const char* name;
        void (*act)(Window&);
    } cases[] = {
        {"a preview closes",
         [](Window& window) {
             window.queue.setPreview(window.queue.list[0].id);
             ASSERT_TRUE(window.view.previewDialog());
             window.view.previewDialog()->reject();
         }},
        {"a copy is saved",
         [](Window& window) { window.queue.save(window.queue.list[0].id, std::nullopt, false); }},
        {"a row above is removed",
         [](Window& window) { window.queue.discard(window.queue.list[0].id); }},
        {"the last row is removed",
         [](Window& window) { window.queue.discard(window.queue.list.back().id); }},
        {"the window grows",
         [](Window& window) {
             window.view.resize(window.view.width(), window.view.height() + 30);
         }},
        {"the window shrinks",
         [](Window& window) {
             window.view.resize(window.view.width(), window.view.height() - 30);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Window window;
        window.view.previewSheet = [](const UUID&, QWidget* parent) { return new QDialog(parent); };
        auto* list = showTenRows(window, JobState::ready);
        // The focus on a footer button: no focused row going or changing moves the view to it.
        window.view.footer()->feedback()->setFocus();
        list->setFocused(std::nullopt);
        window.view.resize(680, 630);
        auto* scroll = list->verticalScrollBar();
        ASSERT_TRUE(testing::eventually([&] { return scroll->maximum() > 150; }));
        // Far enough from the end that no change here brings the end of the list above it.
        const auto* row = list->row(window.queue.list[1].id);
        const int before = cutInto(*list, *row, 20) + 20;
        const int rowHeight = row->height();

        each.act(window);
        EXPECT_TRUE(testing::eventually([&] { return startsAtARowsTop(*list); }))
            << "the view starts at " << scroll->value() << ", not at a row's top";
        EXPECT_LE(scroll->value(), before) << "the view went down";
        EXPECT_GT(scroll->value(), before - rowHeight) << "the view went up past its row";
    }
}

// Scrolled to the end, where the view starts partway into a row, saving the last row leaves the
// view at the end: that row and "Add Files…" stay whole.
TEST(ContentView, SavingTheLastRowAtTheEndOfTheListStaysThere) {
    Window window;
    window.view.resize(600, 400);
    window.view.show();
    for (int n = 0; n < 10; ++n)
        window.queue.put("/in/row-" + std::to_string(n) + ".png",
                         n == 9 ? JobState::ready : JobState::failed);
    window.queue.publish();
    auto* list = window.view.list();
    auto* scroll = list->verticalScrollBar();
    ASSERT_TRUE(testing::eventually([&] { return scroll->maximum() > 120; }));
    scroll->setValue(scroll->maximum());
    const auto rows = list->rows();
    ASSERT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const JobRow* row) {
        return row->y() == scroll->value();
    })) << "the end of the list starts at a row's top, which shows nothing";

    window.queue.save(window.queue.list.back().id, std::nullopt, false);
    // Once the list has settled after the save (its own turn of the loop comes first).
    bool settled = false;
    QTimer::singleShot(0, [&] { settled = true; });
    ASSERT_TRUE(testing::eventually([&] { return settled; }));
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(showsInView(*list, *list->row(window.queue.list.back().id)));
    const QRect addFiles(list->addFiles()->mapTo(list->viewport(), QPoint(0, 0)),
                         list->addFiles()->size());
    EXPECT_TRUE(list->viewport()->rect().contains(addFiles));
}

// A list that fits shows no scroll bar, not an empty track with its arrows; a longer one does.
TEST(ContentView, TheScrollBarShowsOnlyWhenTheListScrolls) {
    Window window;
    window.view.resize(600, 400);
    window.view.show();
    window.queue.put("/in/a.png", JobState::ready);
    window.queue.publish();
    auto* scroll = window.view.list()->verticalScrollBar();
    ASSERT_TRUE(testing::eventually([&] { return window.view.list()->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(scroll->isVisible());

    addBatch(window, 9);
    EXPECT_TRUE(testing::eventually([&] { return scroll->isVisible(); }));
}

// The window gives the keyboard focus to a row, and running jobs refresh the list about twice a
// second: neither may pull the view back from rows just added at the bottom, which take the focus.
TEST(ContentView, ListRefreshesKeepRowsAddedLaterInView) {
    Window window;
    auto* list = showTenRows(window, JobState::running);
    const auto first = window.queue.list[0].id;
    ASSERT_TRUE(testing::eventually([&] { return list->focused() == first; }));
    ASSERT_TRUE(testing::eventually([&] { return !list->row(first)->visibleRegion().isEmpty(); }));

    addBatch(window, 6);
    auto* firstLater = list->row(window.queue.list[10].id);
    const auto* lastFirst = list->row(window.queue.list[9].id);
    ASSERT_TRUE(testing::eventually(
        [&] { return firstLater->y() > lastFirst->y() && showsInView(*list, *firstLater); }));
    const int revealed = list->verticalScrollBar()->value();
    for (int refresh = 0; refresh < 3; ++refresh) {
        window.queue.publish();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(list->verticalScrollBar()->value(), revealed);
    // Six rows fit in the view: all of them show, not only the first at the bottom edge.
    EXPECT_TRUE(showsInView(*list, *firstLater));
    EXPECT_TRUE(showsInView(*list, *list->row(window.queue.list[15].id)));
    EXPECT_EQ(list->focused(), window.queue.list[10].id);
}

TEST(ContentView, FooterButtonsFollowTheList) {
    Window window;
    auto* footer = window.view.footer();
    EXPECT_TRUE(footer->clearFinished()->isHidden());
    window.queue.put("/in/a.png", JobState::saved);
    window.queue.publish();
    EXPECT_FALSE(footer->clearFinished()->isHidden());
    EXPECT_TRUE(footer->saveAll()->isHidden());
    window.queue.put("/in/b.png", JobState::ready);
    window.queue.put("/in/c.png", JobState::ready);
    window.queue.publish();
    EXPECT_FALSE(footer->saveAll()->isHidden());
    EXPECT_EQ(footer->saveAll()->accessibleName(), "Save all 2 copies next to their originals");
    EXPECT_EQ(footer->saveAll()->toolTip(),
              "Saves each copy next to its original. Nothing is replaced. (Ctrl+Alt+S)");
    // An original in a folder the system empties: its copy goes to the folder Save All asks for.
    window.queue.list[2].savesBesideOriginal = false;
    window.queue.publish();
    EXPECT_EQ(footer->saveAll()->accessibleName(), "Save all 2 copies, 1 in a folder you choose");
    EXPECT_EQ(footer->saveAll()->toolTip(),
              "Saves 1 copy next to its original and 1 in a folder you choose. Nothing is "
              "replaced. (Ctrl+Alt+S)");
    QTest::mouseClick(footer->saveAll(), Qt::LeftButton);
    EXPECT_EQ(window.queue.calls.back(), "save all");
    QTest::mouseClick(footer->feedback(), Qt::LeftButton);
    EXPECT_TRUE(window.queue.feedback);
    ASSERT_TRUE(window.view.feedbackSheet());
    window.view.feedbackSheet()->reject();
    EXPECT_FALSE(window.queue.feedback);
}

// "Save All" is drawn as the window's main action, in the accent colour, unlike its neighbours.
// The Save buttons, of the footer and of each row, are filled with the accent like a main action;
// the others are not, so no border of theirs passes for the focus ring.
TEST(ContentView, SaveButtonsLookLikeTheWindowsMainAction) {
    Window window;
    window.view.resize(800, 600);
    window.view.show();
    window.queue.put("/in/b.png", JobState::ready);
    window.queue.put("/in/c.png", JobState::ready);
    window.queue.publish();
    const auto fill = [](QPushButton* button) {
        const auto drawn = button->grab().toImage();
        return drawn.pixelColor(drawn.width() / 2, 2).rgb();
    };
    EXPECT_EQ(fill(window.view.footer()->saveAll()), Brand::accent().rgb());
    EXPECT_NE(fill(window.view.footer()->clearFinished()), Brand::accent().rgb());
    auto* row = window.view.list()->rows().front();
    EXPECT_EQ(fill(row->saveButton()), Brand::accent().rgb());
    EXPECT_NE(fill(row->previewButton()), Brand::accent().rgb());
}

// The feedback sheet stands over the list; the footer below it stays, and the list keeps its size.
TEST(ContentView, TheFooterStaysWhileTheFeedbackSheetIsOpen) {
    Window window;
    window.view.resize(800, 600);
    window.view.show();
    window.queue.put("/in/a.png", JobState::ready);
    window.queue.publish();
    ASSERT_TRUE(testing::eventually([&] { return window.view.footer()->isVisible(); }));
    QCoreApplication::processEvents();
    const int listHeight = window.view.list()->height();

    QTest::mouseClick(window.view.footer()->feedback(), Qt::LeftButton);
    ASSERT_TRUE(window.view.feedbackSheet());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.view.footer()->isVisible());
    EXPECT_EQ(window.view.list()->height(), listHeight);
    window.view.feedbackSheet()->reject();
    EXPECT_TRUE(window.view.footer()->isVisible());
}

// Escape on the feedback sheet keeps what was typed: the next opening shows it again.
TEST(ContentView, TheFeedbackSheetOpensAgainWithTheMessageEscapeLeft) {
    Window window;
    window.view.resize(800, 600);
    window.view.show();
    window.queue.setShowsFeedback(true);
    ASSERT_TRUE(window.view.feedbackSheet());
    auto* message = window.view.feedbackSheet()->findChild<QPlainTextEdit*>("message");
    ASSERT_TRUE(message);
    message->setPlainText("The copy looked darker");
    QTest::keyClick(window.view.feedbackSheet(), Qt::Key_Escape);
    EXPECT_FALSE(window.queue.feedback);
    ASSERT_TRUE(testing::eventually([&] { return !window.view.feedbackSheet(); }));
    window.queue.setShowsFeedback(true);
    ASSERT_TRUE(window.view.feedbackSheet());
    message = window.view.feedbackSheet()->findChild<QPlainTextEdit*>("message");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->toPlainText(), "The copy looked darker");
    window.view.feedbackSheet()->reject();
}

TEST(ContentView, StatusLineShowsTheBatch) {
    Window window;
    window.queue.put("/in/a.png", JobState::running);
    window.queue.put("/in/b.png", JobState::queued);
    window.queue.shown = 0.376;
    window.queue.publish();
    auto* status = window.view.statusLine();
    EXPECT_FALSE(status->bar()->isHidden());
    // How far the batch is, as its bar's value tells it.
    auto* bar = QAccessible::queryAccessibleInterface(status->bar())->valueInterface();
    EXPECT_EQ(bar->currentValue().toInt(), 376);
    EXPECT_EQ(bar->minimumValue().toInt(), 0);
    EXPECT_EQ(bar->maximumValue().toInt(), 1000);
    for (auto& job : window.queue.list)
        job.state = JobState::saved;
    window.queue.publish();
    EXPECT_TRUE(status->bar()->isHidden());
    EXPECT_FALSE(status->mark()->isHidden());
    EXPECT_FALSE(status->line()->text().isEmpty());
}

// The status line is one status bar named by its sentence; of what it holds only the progress
// bar is heard, by a name of its own, so the sentence is not heard twice.
TEST(ContentView, TheStatusLineIsHeardOnceOverANamedProgressBar) {
    Window window;
    window.queue.put("/in/a.png", JobState::running);
    window.queue.publish();
    window.queue.shown = 0.376;
    window.queue.publish();
    auto* status = QAccessible::queryAccessibleInterface(window.view.statusLine());
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_EQ(status->text(QAccessible::Name), window.view.statusLine()->line()->text());
    // How far the batch is, the bar's own value, is not said again by the line.
    EXPECT_EQ(status->text(QAccessible::Description).toStdString(), "");
    ASSERT_EQ(status->childCount(), 1);
    auto* bar = status->child(0);
    EXPECT_EQ(bar->object(), window.view.statusLine()->bar());
    EXPECT_EQ(bar->text(QAccessible::Name), "Progress of all files");
    EXPECT_EQ(status->indexOfChild(bar), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.view.findChild<Wordmark*>())->role(),
              QAccessible::Heading);
}

// Nothing of the content shows around the full-window preview sheet, so nothing of it is left
// shown to a screen reader; the focused row has the focus again once the sheet closes.
TEST(ContentView, NothingUnderThePreviewSheetIsLeftShown) {
    Window window;
    window.view.previewSheet = [](const UUID&, QWidget* parent) { return new QDialog(parent); };
    window.view.resize(800, 600);
    window.view.show();
    const auto id = window.queue.put("/in/a.png", JobState::ready).id;
    window.queue.publish();
    window.view.list()->setFocused(id);
    auto* row = window.view.list()->row(id);
    ASSERT_TRUE(testing::eventually([&] { return row->isVisible(); }));

    window.queue.setPreview(id);
    ASSERT_TRUE(window.view.previewDialog());
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row)->state().invisible);
    EXPECT_FALSE(window.view.findChild<Wordmark*>()->isVisible());

    window.view.previewDialog()->reject();
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(window.view.list()->focused(), id);
}

// An alert raised while the preview sheet is up comes over the sheet with the keyboard, and
// gives it back to the sheet when it closes.
TEST(ContentView, AnAlertOverThePreviewHasTheKeyboardAndGivesItBack) {
    Window window;
    window.view.previewSheet = [](const UUID&, QWidget* parent) {
        auto* sheet = new QDialog(parent);
        new QPushButton("Play", sheet);
        return sheet;
    };
    window.view.resize(800, 600);
    window.view.show();
    window.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.view));
    window.queue.setPreview(window.queue.put("/in/a.png", JobState::ready).id);
    auto* sheet = window.view.previewDialog();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    auto* play = sheet->findChild<QPushButton*>();
    play->setFocus();

    window.queue.shownAlert = AppAlert{"Nothing was added", "typo.png: this file does not exist."};
    window.queue.publish();
    auto* alert = window.view.alertBox();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->parentWidget(), sheet);
    EXPECT_TRUE(
        testing::eventually([&] { return alert->isAncestorOf(QApplication::focusWidget()); }));
    alert->accept();
    // The offscreen desktop activates no window by itself as one closes: the sheet is there,
    // with the keyboard on the control it had.
    EXPECT_TRUE(testing::eventually([&] { return sheet->focusWidget() == play; }));
}

// A screen reader counts a node's children and then asks for each: the list's children stay
// those it counted while the list is covered, and an index past them gets nothing.
TEST(ContentView, TheListsChildrenStayReachableWhileTheListIsCovered) {
    Window window;
    window.view.previewSheet = [](const UUID&, QWidget* parent) { return new QDialog(parent); };
    auto* list = showTenRows(window);
    auto* accessible = QAccessible::queryAccessibleInterface(list);
    const int counted = accessible->childCount();
    ASSERT_GE(counted, 2) << "the viewport and the scroll bar";

    window.queue.setPreview(window.queue.list.front().id);
    ASSERT_TRUE(window.view.previewDialog());
    for (int index = 0; index < counted; ++index)
        EXPECT_NE(accessible->child(index), nullptr) << index;
    EXPECT_EQ(accessible->child(accessible->childCount()), nullptr);
    EXPECT_EQ(accessible->child(-1), nullptr);
}

class DesktopMotion : public DozSettings {
  public:
    explicit DesktopMotion(bool reduce) : reduce_(reduce) {}
    bool lowPower() const override { return false; }
    bool reduceMotion() const override { return reduce_; }

  private:
    bool reduce_;
};

TEST(ContentView, TheStatusBarGlidesUnlessTheDesktopAsksForLessMotion) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "less motion" : "motion");
        DesktopMotion settings(reduce);
        DozSystemState system(settings);
        FakeQueue queue;
        StatusLine status(queue, &system);
        status.show();
        queue.put("/in/a.png", JobState::running);
        queue.shown = 0.1;
        status.refresh();
        EXPECT_EQ(status.bar()->value(), 100);
        queue.shown = 0.9;
        status.refresh();
        if (reduce) {
            EXPECT_EQ(status.bar()->value(), 900);
        } else {
            EXPECT_LT(status.bar()->value(), 900);
            ASSERT_TRUE(testing::eventually([&] { return status.bar()->value() == 900; }));
        }
    }
}

TEST(ContentView, AlertsAreShownUntilDismissedAndPreviewsWithoutASheetAreLetGo) {
    Window window;
    window.queue.shownAlert = AppAlert{"The copy wasn't saved", "The disk is full."};
    window.queue.publish();
    ASSERT_TRUE(window.view.alertBox());
    EXPECT_EQ(window.view.alertBox()->text(), "The copy wasn't saved");
    window.view.alertBox()->accept();
    EXPECT_FALSE(window.queue.shownAlert);

    window.queue.setPreview(window.queue.put("/in/a.png", JobState::ready).id);
    ASSERT_TRUE(testing::eventually([&] { return !window.queue.previewed; }));
}

// An alert and a sheet over the window, each opened by `open` and closed by rejecting it.
const struct {
    const char* name;
    std::function<QDialog*(Window&)> open;
} closingDialogs[] = {
    {"alert",
     [](Window& shown) -> QDialog* {
         shown.queue.shownAlert = AppAlert{"The copy wasn't saved", "The disk is full."};
         shown.queue.publish();
         return shown.view.alertBox();
     }},
    {"feedback sheet",
     [](Window& shown) {
         shown.queue.setShowsFeedback(true);
         return shown.view.feedbackSheet();
     }},
};

// Once an alert or a sheet closes, the control that had the focus when it opened has it again
// (not the list's row), in the window made active again.
TEST(ContentView, TheControlThatHadTheFocusHasItAgainOnceAnAlertOrASheetCloses) {
    Window window;
    window.view.resize(800, 600);
    window.view.show();
    window.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.view));
    window.queue.put("/in/a.png", JobState::ready);
    window.queue.put("/in/b.png", JobState::ready);
    window.queue.publish();
    auto* control = window.view.footer()->saveAll();
    for (const auto& c : closingDialogs) {
        SCOPED_TRACE(c.name);
        control->setFocus();
        ASSERT_TRUE(control->hasFocus());
        auto* dialog = c.open(window);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(testing::eventually([&] { return dialog->isActiveWindow(); }));
        dialog->reject();
        ASSERT_TRUE(testing::eventually([&] { return window.view.isActiveWindow(); }));
        EXPECT_EQ(QApplication::focusWidget(), control);
    }
}

// The row the focus comes back to once an alert or a sheet closes shows whole, though it grew past
// the list's bottom edge meanwhile (its copy failed, with a longer text): in a dark palette, an
// 11-point font and the window at its smallest.
TEST(ContentView, TheRowTheFocusComesBackToShowsWhole) {
    testing::AppPalette palette(true);
    const auto font = QApplication::font();
    auto larger = font;
    larger.setPointSizeF(11);
    QApplication::setFont(larger);
    for (const auto& c : closingDialogs) {
        SCOPED_TRACE(c.name);
        Window window;
        window.view.resize(window.view.minimumSize());
        showActive(window);
        for (int n = 0; n < 8; ++n)
            window.queue.put("/in/row-" + std::to_string(n) + ".png", JobState::ready);
        window.queue.publish();
        auto* list = window.view.list();
        const auto rows = list->rows();
        ASSERT_TRUE(testing::eventually([&] { return !showsInView(*list, *rows.back()); }));
        const auto last = std::find_if(rows.rbegin(), rows.rend(),
                                       [&](const JobRow* row) { return showsInView(*list, *row); });
        ASSERT_NE(last, rows.rend());
        auto* row = *last;
        list->setFocused(row->job().id);
        ASSERT_TRUE(testing::eventually([&] { return row->hasFocus(); }));

        auto& job = window.queue.list[std::size_t(last.base() - rows.begin() - 1)];
        job.state = JobState::failed;
        job.detail =
            "The copy wasn't saved: the disk is full. Free some space, then save it again.";
        auto* dialog = c.open(window);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(testing::eventually([&] { return dialog->isActiveWindow(); }));
        ASSERT_TRUE(testing::eventually([&] { return !showsInView(*list, *row); }))
            << "the row grew past the list's edge";
        dialog->reject();
        ASSERT_TRUE(testing::eventually([&] { return row->hasFocus(); }));
        EXPECT_TRUE(testing::eventually([&] { return showsInView(*list, *row); }));
    }
    QApplication::setFont(font);
}

// Showing a file may keep the desktop busy for seconds before it answers: meanwhile the window
// says which folder it is opening, and stops saying so once the desktop has answered.
TEST(ContentView, WhileAFolderOpensTheWindowSaysSo) {
    Window window;
    window.view.resize(800, 600);
    window.view.show();
    window.queue.put("/in/a.png", JobState::saved);
    window.queue.publish();
    auto* notice = window.view.revealNotice();
    EXPECT_FALSE(notice->isVisible());

    window.queue.revealingFile = "/saved/a-veltrin.png";
    window.queue.publish();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "Opening the folder of a-veltrin.png\u2026");
    EXPECT_EQ(notice->accessibleName(), notice->text());
    EXPECT_TRUE(window.view.rect().contains(
        notice->geometry().translated(notice->parentWidget()->mapTo(&window.view, QPoint(0, 0)))))
        << "the notice lies inside the window";

    window.queue.revealingFile.reset();
    window.queue.publish();
    EXPECT_FALSE(notice->isVisible());
}

// An alert naming a file is wide enough that the file's path stays whole on a line of its own,
// rather than a narrow box that breaks it over three.
TEST(ContentView, AnAlertIsWideEnoughForThePathItNames) {
    Window window;
    window.view.resize(800, 600);
    window.view.show();
    const std::string path = "/home/someone/My Pictures/Lisbon/IMG_20240601_181500-veltrin.jpg";
    window.queue.shownAlert = AppAlert::notShown(path);
    window.queue.publish();
    ASSERT_TRUE(window.view.alertBox());
    ASSERT_TRUE(testing::eventually([&] { return window.view.alertBox()->isVisible(); }));
    QLabel* message = nullptr;
    for (auto* label : window.view.alertBox()->findChildren<QLabel*>())
        if (label->text().contains(QString::fromStdString(path)))
            message = label;
    ASSERT_TRUE(message);
    // Its sentence on one line, the path whole on the next, as they would lie given all the room
    // in the world.
    const int line = message->fontMetrics().lineSpacing();
    EXPECT_EQ(message->heightForWidth(message->width()), message->heightForWidth(10'000))
        << "the message takes "
        << (message->heightForWidth(message->width()) - message->heightForWidth(10'000)) / line
        << " more lines at " << message->width() << " px";
}

}  // namespace
}  // namespace veltrin
