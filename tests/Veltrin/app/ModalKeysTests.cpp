#include "Veltrin/base/ModalKeys.h"

#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QTimer>

#include <functional>
#include <vector>

#include "Eventually.h"
#include "FakeClock.h"
#include "FakeQueue.h"
#include "PanelSupport.h"
#include "TestSupport.h"
#include "Veltrin/app/FilePanels.h"
#include "Veltrin/app/OpenPanel.h"
#include "Veltrin/engine/QueueModel.h"
#include "Veltrin/shell/AppShell.h"
#include "Veltrin/shell/MainWindow.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/JobList.h"
#include "Veltrin/window/JobRow.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

struct Key {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = {};
};

std::vector<Key> typed(const QString& text) {
    std::vector<Key> keys;
    for (const auto character : text)
        keys.push_back({character.toUpper().unicode(), Qt::NoModifier, character});
    return keys;
}

// The window over a queue in memory, as the application makes it, with a finished video whose
// row has the keyboard focus. Its Open panel is the application's, and adds what it answers.
struct App {
    test::PanelHome home;
    testing::TemporaryFolder folder;
    test::FakeQueue queue;
    testing::FakeClock clock;
    AppShell shell{WindowServices{queue}, clock};
    fs::path image = folder / "a.png";
    int panels = 0;  // Open panels that were opened and have closed
    bool panelLeftOpen = false;

    App() {
        testing::writeFile(image, "x");
        Job& job = queue.put((folder / "clip.mp4").string(), JobState::ready);
        job.scratch = folder / "clip.run";
        fs::create_directories(*job.scratch);
        job.response = WorkerResult(Outcome::ready, "Share copy", 9'000, 6'000, "result.mp4");
        testing::comparedClip(job.source, true);
        testing::comparedClip(*job.scratch / "result.mp4", false);
        queue.choosing = [this] { choose(); };
        queue.publish();
    }

    // A panel that never hears its keys would hold the test in its event loop: after the tests'
    // patience it is closed, and the test fails.
    void choose() {
        QTimer patience;
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, [this] {
            panelLeftOpen = true;
            if (auto* panel = openPanel())
                panel->reject();
        });
        patience.start(testing::patience);
        const auto files = FilePanels::openFiles(QueueModel::openFilesRequest(), &shell.window());
        ++panels;
        if (!files.empty())
            queue.add(files);
    }

    static OpenPanel* openPanel() {
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* panel = dynamic_cast<OpenPanel*>(widget); panel && panel->isVisible())
                return panel;
        return nullptr;
    }

    bool ready() {
        shell.start();
        auto& window = shell.window();
        if (!testing::eventually([&] { return window.isActiveWindow(); }))
            return false;
        auto* row = window.content().list()->row(queue.list[0].id);
        row->setFocus(Qt::OtherFocusReason);
        return testing::eventually([&] { return QApplication::focusWidget() == row; });
    }

    // Queues every key, pressed and released, for the window as the window system does, before
    // any of them is delivered: those after the first are read before the sheet or panel the
    // first opens exists.
    void type(const std::vector<Key>& keys) {
        auto* window = shell.window().windowHandle();
        for (const auto& key : keys)
            for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
                QWindowSystemInterface::handleKeyEvent<
                    QWindowSystemInterface::AsynchronousDelivery>(window, type, key.key,
                                                                  key.modifiers, key.text);
    }

    bool previewClosed() const {
        return shell.window().content().previewDialog() == nullptr && !queue.previewed;
    }
};

// Keys typed on the window at once after the key that opens a sheet or a panel reach that sheet
// or panel, in order, though they were read before it existed and addressed to the window it
// now blocks.
TEST(ModalKeys, KeysRightAfterTheOneThatOpensASheetOrPanelReachIt) {
    ModalKeys::install();
    const Key ctrlO{Qt::Key_O, Qt::ControlModifier};
    const Key escape{Qt::Key_Escape};
    const struct {
        const char* name;
        std::function<std::vector<Key>(const App&)> keys;
        int panels;  // Open panels opened and closed
        std::function<std::vector<std::string>(const App&)> calls;
    } cases[] = {
        {"Ctrl+O, then Escape: the Open panel closes",
         [&](const App&) {
             return std::vector<Key>{ctrlO, escape};
         },
         1, [](const App&) { return std::vector<std::string>{"choose files"}; }},
        {"Ctrl+O, then a path and Return: the panel adds the file typed",
         [&](const App& app) {
             auto keys = typed(QString::fromStdString(app.image.string()));
             keys.insert(keys.begin(), ctrlO);
             keys.push_back({Qt::Key_Return});
             return keys;
         },
         1,
         [](const App& app) {
             return std::vector<std::string>{"choose files", "add " + app.image.string()};
         }},
        {"Space on a video's row, then Escape: its preview closes",
         [&](const App&) {
             return std::vector<Key>{{Qt::Key_Space, Qt::NoModifier, " "}, escape};
         },
         0, [](const App&) { return std::vector<std::string>{"preview opened clip.mp4"}; }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        App app;
        ASSERT_TRUE(app.ready());
        app.queue.calls.clear();
        app.type(each.keys(app));
        const auto heard = [&] {
            return app.panels == each.panels && app.queue.calls == each.calls(app) &&
                   app.previewClosed() && App::openPanel() == nullptr;
        };
        EXPECT_TRUE(testing::eventually(heard)) << ::testing::PrintToString(app.queue.calls);
        EXPECT_FALSE(app.panelLeftOpen);
    }
}

}  // namespace
}  // namespace veltrin
