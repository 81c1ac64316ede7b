#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <functional>
#include <memory>

#include "Eventually.h"
#include "FakeQueue.h"
#include "Legibility.h"
#include "Veltrin/base/FocusFrame.h"
#include "Veltrin/preview/SegmentedPicker.h"
#include "Veltrin/preview/VideoTransport.h"
#include "Veltrin/sheet/ChoiceButton.h"
#include "Veltrin/sheet/PreviewArea.h"
#include "Veltrin/updates/FeedbackSheet.h"
#include "Veltrin/updates/WhatsNewSheet.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/JobList.h"
#include "Veltrin/window/JobRow.h"
#include "Veltrin/window/WindowFooter.h"
#include "VeltrinCore/queue/rows/MarkContrast.h"

namespace veltrin {
namespace {

using test::FakeQueue;

const struct {
    const char* name;
    std::function<QPalette()> palette;
} palettes[] = {
    {"light", [] { return QApplication::style()->standardPalette(); }},
    {"dark", testing::darkPalette},
    {"qt6ct's darker", testing::darkerPalette},
    {"high contrast", testing::highContrastPalette},
};

double contrast(const QColor& one, const QColor& other) {
    return TextContrast::ratio(testing::brandColour(one), testing::brandColour(other));
}

// Where a mark crosses a side of a control: `inner` and `outer` are the pixels beside it on
// either side, counted out from the control's edge (its outermost pixel 0, those inside it
// negative).
struct Span {
    int inner;
    int outer;
};

// A ring drawn round a control, a pixel out from its edge: what lies under the control's edge
// shows between the two, and beyond the ring.
constexpr Span outside{1, 6};

// How well a mark across the middle of each side of `control` stands out from what lies beside
// it, the least of the four: on each side, the pixel between the two of `span` that stands out
// most from both (from the one that shows, at the picture's edge). 1 where no mark is drawn.
double markContrast(const QImage& picture, const QRect& control, Span span) {
    const QPoint middle = control.center();
    const struct {
        QPoint edge;
        QPoint outwards;
    } sides[] = {{{middle.x(), control.top()}, {0, -1}},
                 {{middle.x(), control.bottom()}, {0, 1}},
                 {{control.left(), middle.y()}, {-1, 0}},
                 {{control.right(), middle.y()}, {1, 0}}};
    double least = 21;
    for (const auto& side : sides) {
        std::vector<QColor> beside;
        for (const int at : {span.inner, span.outer})
            if (picture.rect().contains(side.edge + side.outwards * at))
                beside.push_back(picture.pixelColor(side.edge + side.outwards * at));
        double most = 1;
        for (int at = span.inner + 1; at < span.outer && !beside.empty(); ++at) {
            const auto point = side.edge + side.outwards * at;
            if (!picture.rect().contains(point))
                continue;
            double fromBoth = 21;
            for (const auto& each : beside)
                fromBoth = std::min(fromBoth, contrast(picture.pixelColor(point), each));
            most = std::max(most, fromBoth);
        }
        least = std::min(least, most);
    }
    return least;
}

QRect inWindow(const QWidget& widget) {
    return QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
}

// `window` as it shows once it rests: drawn twice alike.
QImage resting(QWidget& window) {
    QImage last;
    QImage now;
    EXPECT_TRUE(testing::eventually([&] {
        now = window.grab().toImage();
        return std::exchange(last, now) == now;
    }));
    return now;
}

void showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Every window with a focus mark, made in the palette of the moment: the main window with rows
// to save, the feedback sheet, the release notes, a video's transport, and the preview's
// comparison area beside the copies on offer.
struct Windows {
    Windows() {
        for (const auto* name : {"/in/a.png", "/in/b.png", "/in/c.png"})
            queue.put(name, JobState::ready);
        queue.publish();
        view.resize(800, 600);
        transport->setState(
            {false, true, 65, VideoTimeline(200, 30), VideoComparisonLayout::Mode::divider, false});
        auto* row = new QHBoxLayout(&transportWindow);
        row->setContentsMargins(16, 16, 16, 16);
        row->addWidget(transport);
        transportWindow.resize(800, 80);
        auto* previewRow = new QHBoxLayout(&previewWindow);
        previewRow->setContentsMargins(16, 16, 16, 16);
        previewRow->addWidget(new PreviewArea(&previewWindow), 1);
        for (const bool shown : {true, false}) {
            auto* choice = new ChoiceButton(&previewWindow);
            choice->setChoice({PreviewSlot::result(), "WebP", "600 bytes", true, "−40%"}, shown);
            previewRow->addWidget(choice);
        }
        previewWindow.resize(600, 200);
    }

    JobRow* row() const { return view.list()->rows()[1]; }
    template <typename Widget>
    Widget* in(QWidget& window, const char* name = nullptr) {
        return name ? window.findChild<Widget*>(name) : window.findChild<Widget*>();
    }

    FakeQueue queue;
    ContentView view{WindowServices{queue}};
    FeedbackSheet feedback{Diagnostics("2.1", "42", "Debian GNU/Linux 12", "Box", std::nullopt),
                           FeedbackPoster(std::nullopt, {}),
                           [](const std::string&, QObject*, FeedbackSheet::MailOpened) {}};
    WhatsNewSheet notes{"2.1", {{"2.1", {{"Faster PDFs", "Half the time."}}, {"One", "Two"}}}};
    QWidget transportWindow;
    VideoTransport* transport = new VideoTransport(&transportWindow);
    QWidget previewWindow;
};

// Each mark: the control that takes the focus, and where its mark crosses its sides.
const struct {
    const char* name;
    std::function<QWidget*(Windows&)> focused;
    Span span;
} marks[] = {
    {"a row's own ring", [](Windows& all) { return all.row(); }, {-4, 2}},
    {"a row's Preview button", [](Windows& all) { return all.row()->previewButton(); }, outside},
    {"a row's Save button", [](Windows& all) { return all.row()->saveButton(); }, outside},
    {"Save All", [](Windows& all) { return all.view.footer()->saveAll(); }, outside},
    {"the footer's Feedback button", [](Windows& all) { return all.view.footer()->feedback(); },
     outside},
    {"a feedback kind",
     [](Windows& all) { return all.in<QRadioButton>(all.feedback, "kind.idea"); }, outside},
    {"the feedback's email field",
     [](Windows& all) { return all.in<QLineEdit>(all.feedback, "email"); }, outside},
    {"Include app details",
     [](Windows& all) { return all.in<QCheckBox>(all.feedback, "includeDetails"); }, outside},
    {"the release notes", [](Windows& all) { return all.in<QScrollArea>(all.notes); }, {-3, 5}},
    {"the Position slider", [](Windows& all) { return all.in<QSlider>(all.transportWindow); },
     outside},
    {"the layout picker",
     [](Windows& all) { return all.in<SegmentedPicker>(all.transportWindow); },
     {-2, 2}},
    {"the comparison area",
     [](Windows& all) { return all.in<PreviewArea>(all.previewWindow); },
     {-2, 2}},
    {"the copy shown",
     [](Windows& all) { return all.in<ChoiceButton>(all.previewWindow); },
     {-4, 2}},
    {"another copy",
     [](Windows& all) { return all.previewWindow.findChildren<ChoiceButton*>().back(); },
     {-4, 2}},
};

// Every mark of the keyboard focus stands out at 3:1 or more from what lies beside it, in a
// light palette, a dark one, qt6ct's "darker" and one of high contrast.
TEST(FocusMarks, EveryMarkStandsOutFromWhatLiesBesideIt) {
    FocusFrame::install();
    for (const auto& palette : palettes) {
        SCOPED_TRACE(palette.name);
        testing::AppPalette colours(palette.palette());
        Windows all;
        for (const auto& mark : marks) {
            SCOPED_TRACE(mark.name);
            auto* control = mark.focused(all);
            ASSERT_NE(control, nullptr);
            showActive(*control->window());
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(testing::eventually([&] { return control->hasFocus(); }));
            const auto ratio =
                markContrast(resting(*control->window()), inWindow(*control), mark.span);
            ::testing::Test::RecordProperty(std::string(palette.name) + ": " + mark.name,
                                            std::to_string(ratio));
            EXPECT_GE(ratio, MarkContrast::minimum);
        }
    }
}

// The layout chosen shows as one, its segment filled apart from the others at 3:1 or more, in
// every palette, whichever layout it is.
TEST(FocusMarks, TheChosenLayoutStandsOutFromTheOther) {
    for (const auto& palette : palettes) {
        SCOPED_TRACE(palette.name);
        testing::AppPalette colours(palette.palette());
        Windows all;
        showActive(all.transportWindow);
        auto* picker = all.in<SegmentedPicker>(all.transportWindow);
        for (const int chosen : {0, 1}) {
            SCOPED_TRACE(chosen);
            picker->setCurrent(chosen);
            const auto picture = resting(all.transportWindow);
            const auto fill = [&](int index) {
                const auto segment = inWindow(*picker->segment(index));
                return testing::commonestColour(picture, segment);
            };
            const auto ratio = contrast(fill(chosen), fill(1 - chosen));
            ::testing::Test::RecordProperty(
                std::string(palette.name) + ": chosen " + std::to_string(chosen),
                std::to_string(ratio));
            EXPECT_GE(ratio, MarkContrast::minimum);
        }
    }
}

}  // namespace
}  // namespace veltrin
