#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "FakeQueue.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/EmptyState.h"
#include "Veltrin/window/JobList.h"
#include "Veltrin/window/JobRow.h"
#include "Veltrin/window/StatusLine.h"
#include "Veltrin/window/WindowFooter.h"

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
    QTest::mouseClick(footer->saveAll(), Qt::LeftButton);
    EXPECT_EQ(window.queue.calls.back(), "save all");
    QTest::mouseClick(footer->feedback(), Qt::LeftButton);
    EXPECT_TRUE(window.queue.feedback);
    ASSERT_TRUE(window.view.feedbackSheet());
    window.view.feedbackSheet()->reject();
    EXPECT_FALSE(window.queue.feedback);
}

TEST(ContentView, StatusLineShowsTheBatch) {
    Window window;
    window.queue.put("/in/a.png", JobState::running);
    window.queue.put("/in/b.png", JobState::queued);
    window.queue.shown = 0.376;
    window.queue.publish();
    auto* status = window.view.statusLine();
    EXPECT_FALSE(status->bar()->isHidden());
    EXPECT_EQ(status->accessibleDescription(), "37 percent");
    for (auto& job : window.queue.list)
        job.state = JobState::saved;
    window.queue.publish();
    EXPECT_TRUE(status->bar()->isHidden());
    EXPECT_FALSE(status->mark()->isHidden());
    EXPECT_FALSE(status->line()->text().isEmpty());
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
    QTRY_VERIFY(!window.queue.previewed);
}

}  // namespace
}  // namespace veltrin
