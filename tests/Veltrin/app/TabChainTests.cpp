#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Eventually.h"
#include "FakeQueue.h"
#include "PDFPages.h"
#include "PanelSupport.h"
#include "TestSupport.h"
#include "Veltrin/app/FolderPanel.h"
#include "Veltrin/app/OpenPanel.h"
#include "Veltrin/engine/QueueModel.h"
#include "Veltrin/preview/VideoComparisonView.h"
#include "Veltrin/preview/VideoTransport.h"
#include "Veltrin/sheet/PreviewArea.h"
#include "Veltrin/sheet/PreviewSheet.h"
#include "Veltrin/shell/QuitQuestion.h"
#include "Veltrin/updates/FeedbackSheet.h"
#include "Veltrin/updates/WhatsNewSheet.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/JobRow.h"
#include "VeltrinPlatform/files/SourceFacts.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

using test::FakeQueue;

// How a failure names a control: its class and what a screen reader calls it.
std::string named(QWidget* widget) {
    const auto* accessible = QAccessible::queryAccessibleInterface(widget);
    const auto name = accessible ? accessible->text(QAccessible::Name) : QString();
    return std::string(widget->metaObject()->className()) + " \"" + name.toStdString() + "\"";
}

// Whether `widget` is a control that takes a click: a button, a slider, a pop-up menu, a field, a
// list, or any widget that takes the focus from a click, but a text whose words a mouse may
// select.
bool takesClicks(const QWidget& widget) {
    if (qobject_cast<const QLabel*>(&widget))
        return false;
    return (widget.focusPolicy() & Qt::ClickFocus) ||
           qobject_cast<const QAbstractButton*>(&widget) ||
           qobject_cast<const QAbstractSlider*>(&widget) ||
           qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QLineEdit*>(&widget) ||
           qobject_cast<const QAbstractItemView*>(&widget);
}

// What a mouse can press in `window` now: its visible, enabled controls that take a click.
std::vector<QWidget*> pressable(QWidget& window) {
    std::vector<QWidget*> found;
    for (auto* widget : window.findChildren<QWidget*>())
        if (widget->window() == &window && widget->isVisible() && widget->isEnabled() &&
            takesClicks(*widget))
            found.push_back(widget);
    return found;
}

// Whether `control` is a part of one control made of parts (a picker's segment): a screen
// reader hears the whole, which chooses its parts by keys, and not the part on its own.
bool partOfOneControl(QWidget* control) {
    auto* whole = QAccessible::queryAccessibleInterface(control->parentWidget());
    auto* part = QAccessible::queryAccessibleInterface(control);
    return whole != nullptr && part != nullptr && whole->indexOfChild(part) < 0;
}

// Whether the keyboard reaches `control` on the walk that stopped at `stops`: it is a stop, or
// the control it hands its focus to (its focus proxy) is, or it takes no focus of its own and is
// a part of one control that is. A control of its own inside a stop (a row's button) is reached
// only as a stop itself.
bool reached(QWidget* control, const std::vector<QWidget*>& stops) {
    const auto stop = [&](QWidget* widget) {
        return std::find(stops.begin(), stops.end(), widget) != stops.end();
    };
    auto* focused = control;
    while (focused->focusProxy() != nullptr)
        focused = focused->focusProxy();
    return stop(focused) || (control->focusPolicy() == Qt::NoFocus &&
                             stop(control->parentWidget()) && partOfOneControl(control));
}

// The controls `key` (Tab or Shift+Tab) walks through from the focus until the focus comes back
// round, and every control a mouse could press on the way (a row's remove button shows only
// while the row has the focus).
struct Walk {
    std::vector<QWidget*> stops;
    std::vector<QWidget*> pressable;
    std::vector<std::string> unseen;  // stops that had the focus hidden or without a name
    std::string failure;
};

Walk walk(QWidget& window, bool forward) {
    Walk walked;
    auto* at = QApplication::focusWidget();
    if (at == nullptr || at->window() != &window) {
        walked.failure = "nothing in the window has the focus: " +
                         (at ? named(at) + " in " + named(at->window()) : "none");
        return walked;
    }
    const auto* start = at;
    for (int presses = 0; presses < 400; ++presses) {
        walked.stops.push_back(at);
        const auto* accessible = QAccessible::queryAccessibleInterface(at);
        if (!at->isVisible() || accessible->text(QAccessible::Name).isEmpty())
            walked.unseen.push_back(named(at));
        for (auto* each : pressable(window))
            if (std::find(walked.pressable.begin(), walked.pressable.end(), each) ==
                walked.pressable.end())
                walked.pressable.push_back(each);
        QTest::keyClick(at, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        at = QApplication::focusWidget();
        if (at == nullptr || at->window() != &window) {
            walked.failure = "the focus left the window after " + named(walked.stops.back());
            return walked;
        }
        if (at == start)
            return walked;
    }
    walked.failure = "the focus never came back round";
    return walked;
}

// Two clips of a few frames: the original with a tone, its share copy without.
struct Clips {
    testing::TemporaryFolder folder;
    fs::path original = testing::comparedClip(folder / "clip.mp4", true);
    fs::path copy = testing::comparedClip(folder / "result.mp4", false);
};

WorkerResult ready(const std::string& artifact) {
    return WorkerResult(Outcome::ready, "", 10'000, 9'000, artifact);
}

// Every window of the application, each made and shown by a verb, over files of its own.
class Windows {
  public:
    QWidget& mainWindow(bool withRows) {
        auto* view = keep(std::make_unique<ContentView>(WindowServices{queue_}));
        if (withRows)
            putRowsOfEveryState();
        view->resize(900, 760);
        return show(*view);
    }

    QWidget& alert() {
        auto& window = static_cast<ContentView&>(mainWindow(true));
        queue_.shownAlert = AppAlert{"The copy wasn't saved", "The disk is full."};
        queue_.publish();
        return show(*window.alertBox());
    }

    QWidget& imagePreview() {
        writeFile(folder_ / "a.png", testing::bandedPNG(64, 48));
        Job& job = finished("a.png", "result.png");
        writeFile(*job.scratch / "result.png", testing::bandedPNG(64, 48));
        const auto webp = folder_ / "a.png.webp";
        fs::create_directories(webp);
        writeFile(webp / "result.webp", testing::bandedPNG(64, 48));
        job.alternatives.insert_or_assign(
            Alternative::webp,
            AlternativeState::done(*Candidate::make(webp, ready("result.webp"))));
        return preview(job, [](PreviewSheet& sheet) { return sheet.area()->comparesNow(); });
    }

    QWidget& pdfPreview() {
        testing::writePDF(folder_ / "doc.pdf", 3);
        Job& job = finished("doc.pdf", "result.pdf");
        testing::writePDF(*job.scratch / "result.pdf", 3);
        writeFile(*job.scratch / "before.png", testing::bandedPNG(62, 80));
        writeFile(*job.scratch / "after.png", testing::bandedPNG(62, 80));
        return preview(job, [](PreviewSheet& sheet) { return sheet.pageRow()->isVisible(); });
    }

    QWidget& videoPreview() {
        static const auto* clips = new Clips;
        Job& job = queue_.put(clips->original.string(), JobState::ready);
        job.sourceRead = SourceFacts::of(job.source).identity;
        job.scratch = clips->folder.path();
        job.response = ready("result.mp4");
        return preview(job, [](PreviewSheet& sheet) {
            auto* video = sheet.area()->video();
            return video && !video->isLoading() &&
                   video->findChild<VideoTransport*>()->state().ready;
        });
    }

    QWidget& openPanel() {
        for (const auto* name : {"trip", "2024"})
            fs::create_directories(home_.root / name);
        writeFile(home_.root / "a.png", "x");
        auto* panel =
            keep(std::make_unique<OpenPanel>(QueueModel::openFilesRequest(), home_.root.path()));
        show(*panel);
        EXPECT_TRUE(test::settled(*panel));
        return *panel;
    }

    QWidget& folderPanel() {
        fs::create_directories(home_.root / "start" / "inside");
        auto* panel = keep(std::make_unique<FolderPanel>(
            SaveFolderRequest{"Save.", "Save Here", home_.root / "start"}));
        show(*panel);
        EXPECT_TRUE(test::settled(*panel));
        return *panel;
    }

    QWidget& feedbackSheet() {
        auto* sheet = keep(std::make_unique<FeedbackSheet>(
            Diagnostics("2.1", "42", "Debian GNU/Linux 12", "Box", std::nullopt),
            FeedbackPoster("https://127.0.0.1:9/api/feedback", {}),
            [](const std::string&, QObject*, FeedbackSheet::MailOpened) {}));
        // Written, so that Send may be pressed.
        sheet->findChild<QPlainTextEdit*>("message")->setPlainText("The copy looks blurry.");
        return show(*sheet);
    }

    QWidget& quitQuestion() {
        auto& window = mainWindow(true);
        // Copies to save and nothing compressing: all three buttons. The window owns it.
        return show(*new QuitQuestion(QuitProtection{0, 2}, &queue_, &window));
    }

    QWidget& whatsNewSheet() {
        const WhatsNewVersion newer{"2.1", {{"Faster PDFs", "Pages load sooner."}}, {"One"}};
        const WhatsNewVersion older{"2.0", {{"Lighter videos", "Smaller copies."}}, {"Two"}};
        return show(*keep(std::make_unique<WhatsNewSheet>("2.1", std::vector{newer, older})));
    }

  private:
    template <typename Widget>
    Widget* keep(std::unique_ptr<Widget> widget) {
        auto* kept = widget.get();
        windows_.push_back(std::move(widget));
        return kept;
    }

    QWidget& show(QWidget& window) {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(testing::eventually([&] { return QApplication::activeWindow() == &window; }));
        return window;
    }

    void writeFile(const fs::path& file, const std::string& bytes) {
        testing::writeFile(file, bytes);
    }

    // A finished job of `source` whose own copy `artifact` lies in the folder "<source>.run".
    Job& finished(const std::string& source, const std::string& artifact) {
        Job& job = queue_.put((folder_ / source).string(), JobState::ready);
        job.scratch = folder_ / (source + ".run");
        fs::create_directories(*job.scratch);
        job.response = ready(artifact);
        return job;
    }

    QWidget& preview(const Job& job, const std::function<bool(PreviewSheet&)>& shown) {
        auto* sheet = keep(std::make_unique<PreviewSheet>(job.id, queue_));
        sheet->resize(900, 700);
        show(*sheet);
        EXPECT_TRUE(testing::eventually([&] { return shown(*sheet); }));
        return *sheet;
    }

    // Rows of every state that shows a button: a copy to cancel, one to cancel while it runs,
    // two to preview, save and remove, a saved one to show, a failed one to remove, and a photo
    // kept as it is with its offer of a JPEG copy.
    void putRowsOfEveryState() {
        for (const auto state : {JobState::queued, JobState::running, JobState::ready,
                                 JobState::ready, JobState::saved, JobState::failed})
            queue_.put("/in/" + std::to_string(queue_.list.size()) + ".png", state);
        auto& kept = queue_.put("/in/photo.heic", JobState::unchanged);
        kept.scratch.reset();
        kept.response = WorkerResult(Outcome::unchanged, "No smaller copy.", 3'000, 3'000);
        queue_.publish();
    }

    testing::TemporaryFolder folder_;
    test::PanelHome home_;
    FakeQueue queue_;
    std::vector<std::unique_ptr<QWidget>> windows_;
};

// In every kind of top-level window the application shows, Tab from the first focus comes back
// round through every control a mouse can press, and Shift+Tab walks the same controls the other
// way; the focus rests only on what shows, named.
TEST(TabChain, ReachesEveryControlAMouseCanPressInEveryWindow) {
    static const struct {
        const char* name;
        std::function<QWidget&(Windows&)> open;
    } cases[] = {
        {"the empty main window", [](Windows& made) -> QWidget& { return made.mainWindow(false); }},
        {"the main window with rows",
         [](Windows& made) -> QWidget& { return made.mainWindow(true); }},
        {"an alert", [](Windows& made) -> QWidget& { return made.alert(); }},
        {"an image's preview", [](Windows& made) -> QWidget& { return made.imagePreview(); }},
        {"a PDF's preview", [](Windows& made) -> QWidget& { return made.pdfPreview(); }},
        {"a video's preview", [](Windows& made) -> QWidget& { return made.videoPreview(); }},
        {"the Open panel", [](Windows& made) -> QWidget& { return made.openPanel(); }},
        {"the folder panel", [](Windows& made) -> QWidget& { return made.folderPanel(); }},
        {"the feedback sheet", [](Windows& made) -> QWidget& { return made.feedbackSheet(); }},
        {"the what's new sheet", [](Windows& made) -> QWidget& { return made.whatsNewSheet(); }},
        {"the quit question", [](Windows& made) -> QWidget& { return made.quitQuestion(); }},
    };
    // The kinds of top-level window the application showed, and those walked: the one in front
    // in each case.
    std::set<std::string> shown, walked;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Windows made;
        each.open(made);
        auto* front = QApplication::activeWindow();
        ASSERT_TRUE(front);
        auto& window = *front;
        for (auto* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowType() != Qt::ToolTip &&
                top->windowType() != Qt::Popup)
                shown.insert(top->metaObject()->className());
        walked.insert(window.metaObject()->className());
        const auto forward = walk(window, true);
        ASSERT_EQ(forward.failure, "");
        for (auto* control : forward.pressable)
            EXPECT_TRUE(reached(control, forward.stops))
                << named(control) << " is never reached by Tab";
        EXPECT_EQ(forward.unseen, std::vector<std::string>{})
            << "have the focus unseen or without a name";

        const auto backward = walk(window, false);
        ASSERT_EQ(backward.failure, "");
        auto reversed = backward.stops;
        std::reverse(reversed.begin() + 1, reversed.end());
        std::vector<std::string> there, back;
        for (auto* stop : forward.stops)
            there.push_back(named(stop));
        for (auto* stop : reversed)
            back.push_back(named(stop));
        EXPECT_EQ(back, there) << "Shift+Tab walks another way back";
    }
    for (const auto& kind : shown)
        EXPECT_TRUE(walked.contains(kind)) << kind << " is shown and never walked";
}

}  // namespace
}  // namespace veltrin
