#include "Veltrin/base/FocusFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Eventually.h"

namespace veltrin {
namespace {

// Whether a ring of the highlight colour is drawn round `button`: just outside its top edge,
// halfway along.
bool ringed(QWidget& window, QWidget& button) {
    const auto drawn = window.grab().toImage();
    const QPoint outside = button.mapTo(&window, QPoint(button.width() / 2, -1));
    return drawn.pixelColor(outside) == window.palette().color(QPalette::Highlight);
}

// A focused push or tool button wears a ring of the highlight colour that shows it, a button
// drawn by a style sheet too, and the ring goes with the focus.
TEST(FocusFrame, AFocusedButtonWearsARingThatGoesWithTheFocus) {
    FocusFrame::install();
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* push = new QPushButton("Preview", &window);
    auto* tool = new QToolButton(&window);
    tool->setText("Side by side");
    auto* styled = new QPushButton("Save All", &window);
    styled->setStyleSheet("QPushButton { background: #2457cc; border: none; }");
    for (QWidget* each :
         {static_cast<QWidget*>(push), static_cast<QWidget*>(tool), static_cast<QWidget*>(styled)})
        row->addWidget(each);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testing::eventually([&] { return QApplication::activeWindow() == &window; }));
    for (QWidget* each : {static_cast<QWidget*>(push), static_cast<QWidget*>(tool),
                          static_cast<QWidget*>(styled)}) {
        SCOPED_TRACE(each->metaObject()->className());
        each->setFocus();
        EXPECT_TRUE(testing::eventually([&] { return ringed(window, *each); }));
    }
    EXPECT_FALSE(ringed(window, *push)) << "the ring went with the focus";
    EXPECT_FALSE(ringed(window, *tool));
}

}  // namespace
}  // namespace veltrin
