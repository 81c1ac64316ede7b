#include "Veltrin/base/FocusFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "Eventually.h"
#include "Legibility.h"

namespace veltrin {
namespace {

// How well a ring round `control` shows on each of its four sides, the least of the four: on a
// line out from the middle of each edge, the pixel of the few just outside it that stands out
// most from the window's background further out. 1 where nothing is drawn round it.
double ringContrast(QWidget& window, QWidget& control) {
    const auto drawn = window.grab().toImage();
    const QRect edge(control.mapTo(&window, QPoint(0, 0)), control.size());
    const QPoint middle = edge.center();
    const struct {
        QPoint start;
        QPoint outwards;
    } sides[] = {{{middle.x(), edge.top()}, {0, -1}},
                 {{middle.x(), edge.bottom()}, {0, 1}},
                 {{edge.left(), middle.y()}, {-1, 0}},
                 {{edge.right(), middle.y()}, {1, 0}}};
    double least = 21;
    for (const auto& side : sides) {
        const auto beside = testing::brandColour(drawn.pixelColor(side.start + side.outwards * 8));
        double most = 1;
        for (int step = 1; step <= 4; ++step)
            most = std::max(
                most, TextContrast::ratio(
                          testing::brandColour(drawn.pixelColor(side.start + side.outwards * step)),
                          beside));
        least = std::min(least, most);
    }
    return least;
}

// Controls that take the focus, each made in `holder`, which hugs it with no margin.
const struct {
    const char* name;
    std::function<QWidget*(QWidget* holder)> make;
} controls[] = {
    {"push button", [](QWidget* holder) { return new QPushButton("Preview", holder); }},
    {"tool button",
     [](QWidget* holder) {
         auto* button = new QToolButton(holder);
         button->setText("\u203a");
         button->setAutoRaise(true);
         return button;
     }},
    {"default button filled with the accent",
     [](QWidget* holder) {
         auto* button = new QPushButton("Save All", holder);
         button->setDefault(true);
         button->setStyleSheet(
             "QPushButton { background: #2457cc; color: white; border: none; "
             "border-radius: 6px; padding: 4px 14px; }");
         return button;
     }},
    {"text box", [](QWidget* holder) { return new QPlainTextEdit(holder); }},
    {"list",
     [](QWidget* holder) {
         auto* list = new QListWidget(holder);
         list->addItems({"a.png", "b.png"});
         return list;
     }},
    {"scrolled notes",
     [](QWidget* holder) {
         auto* notes = new QScrollArea(holder);
         notes->setFrameShape(QFrame::NoFrame);
         notes->setWidget(new QLabel("Lighter PDFs"));
         return notes;
     }},
    {"combo box",
     [](QWidget* holder) {
         auto* box = new QComboBox(holder);
         box->addItems({"Original's sound", "Copy's sound"});
         return box;
     }},
};

const struct {
    const char* name;
    bool dark;
} palettes[] = {{"light", false}, {"dark", true}};

// A focused control wears a ring all round that stands out at 3:1 or more from what lies beside
// it, in a light palette and a dark one, however closely its parent hugs it, and the ring goes
// with the focus.
TEST(FocusFrame, AFocusedControlWearsARingAllRoundThatShowsInBothPalettes) {
    FocusFrame::install();
    for (const auto& palette : palettes) {
        SCOPED_TRACE(palette.name);
        testing::AppPalette colours(palette.dark);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        std::vector<QWidget*> made;
        for (const auto& control : controls) {
            auto* holder = new QWidget(&window);
            auto* hugging = new QHBoxLayout(holder);
            hugging->setContentsMargins(0, 0, 0, 0);
            made.push_back(control.make(holder));
            made.back()->setMaximumSize(120, 60);
            hugging->addWidget(made.back());
            row->addWidget(holder);
        }
        window.show();
        window.activateWindow();
        ASSERT_TRUE(testing::eventually([&] { return QApplication::activeWindow() == &window; }));
        for (std::size_t index = 0; index < made.size(); ++index) {
            SCOPED_TRACE(controls[index].name);
            made[index]->setFocus();
            EXPECT_TRUE(testing::eventually([&] {
                return ringContrast(window, *made[index]) >= 3;
            })) << ringContrast(window, *made[index]);
        }
        made.front()->setFocus();
        ASSERT_TRUE(testing::eventually([&] { return ringContrast(window, *made.front()) >= 3; }));
        EXPECT_LT(ringContrast(window, *made.back()), 1.5) << "the ring went with the focus";
    }
}

// Counts the warnings Qt gives of a widget drawn again within its own drawing while it lives.
class RecursiveRepaints {
  public:
    RecursiveRepaints() { previous_ = qInstallMessageHandler(&RecursiveRepaints::heard); }
    ~RecursiveRepaints() { qInstallMessageHandler(previous_); }
    int count() const { return count_; }

  private:
    static void heard(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains("Recursive repaint"))
            ++count_;
        else
            previous_(type, context, message);
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline int count_ = 0;
};

// The ring reads what lies under it without drawing the window inside its own drawing, which Qt
// warned of as a recursive repaint at every paint of the ring: as the focus moves and as the
// window is drawn whole.
TEST(FocusFrame, TheRingIsNeverDrawnWithinItsOwnDrawing) {
    FocusFrame::install();
    const RecursiveRepaints repaints;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    std::vector<QWidget*> made;
    for (const auto& control : controls) {
        made.push_back(control.make(&window));
        row->addWidget(made.back());
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testing::eventually([&] { return QApplication::activeWindow() == &window; }));
    for (auto* control : made) {
        control->setFocus();
        ASSERT_TRUE(testing::eventually([&] { return ringContrast(window, *control) >= 3; }));
        window.repaint();
    }
    EXPECT_EQ(repaints.count(), 0);
}

}  // namespace
}  // namespace veltrin
