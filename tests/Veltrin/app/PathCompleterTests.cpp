#include "Veltrin/app/PathCompleter.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Eventually.h"
#include "TestSupport.h"
#include "Veltrin/base/BackgroundWork.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// Folders read through a gate the test opens: which were asked for, and how many at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<fs::path> asked;
    int reading = 0;
    int mostAtOnce = 0;

    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    std::vector<fs::path> askedSoFar() {
        std::lock_guard lock(mutex);
        return asked;
    }
};

// A path field with the completer, and a button after it that Tab moves on to.
struct Field : QWidget {
    testing::TemporaryFolder root;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    QLineEdit* path = new QLineEdit(this);
    QPushButton* next = new QPushButton("Next", this);
    PathCompleter* completer;

    explicit Field(bool gated = false) {
        if (!gated)
            gate->open = true;
        completer = new PathCompleter(
            path, [this](const QString& typed) { return root / typed.toStdString(); },
            [gate = gate](const fs::path& folder) {
                std::unique_lock lock(gate->mutex);
                gate->asked.push_back(folder);
                gate->mostAtOnce = std::max(gate->mostAtOnce, ++gate->reading);
                gate->opened.wait(lock, [&] { return gate->open; });
                --gate->reading;
                return FolderListing::read(
                    folder, [](const QString&) { return true; }, true);
            });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(path);
        layout->addWidget(next);
        path->installEventFilter(this);
        // Whether this window is the active one depends on the windows earlier tests left and
        // on the desktop's pace: the keyboard focus is judged inside the window (focused()), as
        // the completer judges it, so that no test depends on what ran before it.
        show();
        path->setFocus();
    }
    ~Field() override { gate->release(); }

    // As a panel does: Tab goes to the completer first.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == path && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab)
            return completer->complete();
        return QWidget::eventFilter(watched, event);
    }

    // Whether `control` has the keyboard focus of this window.
    bool focused(const QWidget* control) const { return focusWidget() == control; }
    void type(const QString& text) { QTest::keyClicks(path, text); }
    void tab() { QTest::keyClick(path, Qt::Key_Tab); }
    bool choicesShown() const { return completer->choices()->isVisible(); }
};

// Where the names typed part at once the entries that match are offered by their names, folders
// with their "/", and chosen by the arrows and Return, or by Tab, the path typed before the name
// kept; a name that is not UTF-8 is never offered.
TEST(PathCompleter, OffersTheEntriesWhereTheirNamesPart) {
    Field field;
    for (const auto* name : {"photos", "phase"})
        fs::create_directories(field.root / name);
    testing::writeFile(field.root / "photo.jpg", "x");
    testing::writeFile(field.root / "ph\xe9.jpg", "x");
    fs::create_directory(field.root / "in");
    for (const auto key : {Qt::Key_Return, Qt::Key_Tab}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Return");
        field.path->clear();
        field.type("in/../ph");
        field.tab();
        ASSERT_TRUE(testing::eventually([&] { return field.choicesShown(); }));
        auto* choices = field.completer->choices();
        QStringList offered;
        for (int row = 0; row < choices->model()->rowCount(); ++row)
            offered << choices->model()->index(row, 0).data().toString();
        EXPECT_EQ(offered.join(" ").toStdString(), "phase/ photos/ photo.jpg");
        EXPECT_EQ(field.path->text(), "in/../ph");
        QTest::keyClick(choices, Qt::Key_Down);
        QTest::keyClick(choices, Qt::Key_Down);
        QTest::keyClick(choices, key);
        EXPECT_FALSE(field.choicesShown());
        EXPECT_EQ(field.path->text(), "in/../photos/");
        EXPECT_TRUE(field.focused(field.path));
    }
    field.path->setText("ph\ufffd");
    field.tab();
    EXPECT_TRUE(testing::eventually([&] { return field.focused(field.next); }));
}

// A folder read after Tab completes the name once it answers; one that keeps its answer holds
// nothing: a second Tab moves on, and the late answer changes nothing.
TEST(PathCompleter, ASlowFolderHoldsNothing) {
    for (const bool tabAgain : {false, true}) {
        SCOPED_TRACE(tabAgain ? "Tab again" : "waiting");
        Field field(true);
        fs::create_directories(field.root / "trip");
        field.type("tr");
        field.tab();
        EXPECT_TRUE(field.focused(field.path)) << "the first Tab waits for the folder";
        if (tabAgain) {
            field.tab();
            EXPECT_TRUE(field.focused(field.next));
        }
        field.gate->release();
        // Once the folder answers, the completed "trip/" may be read next at once.
        ASSERT_TRUE(testing::eventually([&] { return !field.gate->askedSoFar().empty(); }));
        EXPECT_EQ(field.gate->askedSoFar().front(), field.root / "");
        if (tabAgain) {
            BackgroundWork::finishAll();
            QCoreApplication::processEvents();
            EXPECT_EQ(field.path->text(), "tr");
            EXPECT_TRUE(field.focused(field.next));
        } else {
            EXPECT_TRUE(testing::eventually([&] { return field.path->text() == "trip/"; }));
            EXPECT_TRUE(field.focused(field.path));
        }
    }
}

// Folders are read one at a time while the user types: those typed while one is read wait, and
// only the last of them is read next.
TEST(PathCompleter, ReadsOneFolderAtATime) {
    Field field(true);
    for (const auto* name : {"a", "b", "c"})
        fs::create_directories(field.root / name);
    for (const auto* typed : {"a/x", "b/x", "c/x"}) {
        field.path->clear();
        field.type(typed);
    }
    ASSERT_TRUE(testing::eventually([&] { return !field.gate->askedSoFar().empty(); }));
    field.gate->release();
    ASSERT_TRUE(testing::eventually([&] { return field.gate->askedSoFar().size() == 2u; }));
    BackgroundWork::finishAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(field.gate->askedSoFar(),
              std::vector<fs::path>({field.root / "", field.root / "c/"}));
    EXPECT_EQ(field.gate->mostAtOnce, 1);
}

}  // namespace
}  // namespace veltrin
