/*
 * Lays a ComparisonSurface over a real button in an active window and records what reaches its
 * handler as presses, scrolls and keys. Mouse clicks are sent to the window, so Qt's own hit
 * testing decides between surface and button. Key events are sent to the button, which shows that
 * the surface takes keys aimed at another widget in its window and hands back those it does not
 * use.
 */
#include "Veltrin/preview/ComparisonSurface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <vector>

namespace veltrin {
namespace {

using Key = ComparisonSurface::Key;

// Returning false lets the event go on, so watching changes nothing about what the button does.
struct KeyWatcher : QObject {
    std::vector<int> keys;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

// A window with a button in its bottom-right corner and the surface laid over all of it, as a
// comparison lays its surface over its zoom button's corner.
class SurfaceWindow : public ::testing::Test {
  protected:
    // The button is created before the surface, so the surface lies above it among the window's
    // children. Member order follows the same need: the window first, then its children.
    SurfaceWindow()
        : button_(new QPushButton("Zoom", &window_)), surface_(new ComparisonSurface(&window_)) {
        window_.resize(400, 300);
        button_->setGeometry(300, 250, 100, 50);
        surface_->setGeometry(0, 0, 400, 300);
        ComparisonSurface::Handler handler;
        handler.press = [this](QPointF point, int clicks) { presses_.push_back({point, clicks}); };
        handler.scroll = [this](QSizeF delta) {
            scrolls_.push_back(delta);
            return true;
        };
        // Escape alone is reported as unused, which gives the key test one key to see passed on.
        handler.key = [this](Key key) {
            keys_.push_back(key);
            return key != Key::escape;
        };
        surface_->setHandler(handler);
        window_.show();
        window_.activateWindow();
        // Key handling depends on the active window, so a test starts only once the window is
        // active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    QWidget window_;
    QPushButton* button_;
    ComparisonSurface* surface_;
    std::vector<std::pair<QPointF, int>> presses_;
    std::vector<QSizeF> scrolls_;
    std::vector<Key> keys_;
};

TEST(ComparisonSurface, MapsTheSixKeys) {
    static const struct {
        int qtKey;
        std::optional<Key> key;
    } cases[] = {
        {Qt::Key_Escape, Key::escape},  {Qt::Key_Left, Key::left}, {Qt::Key_Right, Key::right},
        {Qt::Key_Up, Key::up},          {Qt::Key_Down, Key::down}, {Qt::Key_Space, Key::space},
        {Qt::Key_Return, std::nullopt}, {Qt::Key_A, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qtKey);
        EXPECT_EQ(ComparisonSurface::keyFor(c.qtKey), c.key);
    }
}

TEST_F(SurfaceWindow, LeavesItsCornerToTheButtonBeneath) {
    int clicked = 0;
    QObject::connect(button_, &QPushButton::clicked, [&] { ++clicked; });
    // The point (330, 260) is 70 from the right and 40 from the bottom, inside the corner left to
    // the button.
    QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, QPoint(400 - 70, 300 - 40));
    EXPECT_EQ(clicked, 1);
    EXPECT_TRUE(presses_.empty());
    // Both points still lie over the button, but 77 from the right or 43 from the bottom is
    // outside the corner, so the surface gets them. The corner is thus narrower than the button.
    QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, QPoint(400 - 77, 300 - 40));
    QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, QPoint(400 - 70, 300 - 43));
    EXPECT_EQ(clicked, 1);
    ASSERT_EQ(presses_.size(), 2u);
    EXPECT_EQ(presses_[0].first, QPointF(323, 260));
    EXPECT_EQ(presses_[0].second, 1);
    // A double-click arrives as a single press and then one with a count of 2, so only the last
    // entry is compared.
    QTest::mouseDClick(surface_, Qt::LeftButton, {}, QPoint(10, 20));
    EXPECT_EQ(presses_.back(), std::pair(QPointF(10, 20), 2));
}

TEST_F(SurfaceWindow, ScalesWheelNotchesButNotTrackpadDeltas) {
    // A wheel notch has an angle of 120 and no pixel delta, and becomes 10 points of scrolling.
    QWheelEvent notch(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface_, &notch);
    // The pixel delta is used as it is; scaling the angle like a notch would have given (2, 2.67)
    // instead of (3, 4).
    QWheelEvent trackpad(QPointF(50, 50), QPointF(50, 50), QPoint(3, 4), QPoint(24, 32),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface_, &trackpad);
    ASSERT_EQ(scrolls_.size(), 2u);
    EXPECT_EQ(scrolls_[0], QSizeF(0, -10));
    EXPECT_EQ(scrolls_[1], QSizeF(3, 4));
}

TEST_F(SurfaceWindow, TakesPlainKeysAndPassesModifiedOnes) {
    // The keypad modifier does not count as a modifier, as some platforms set it on plain arrow
    // keys. The single entry expected below comes from this press.
    QTest::keyClick(button_, Qt::Key_Right, Qt::KeypadModifier);
    QTest::keyClick(button_, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(button_, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(button_, Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(button_, Qt::Key_Down, Qt::MetaModifier);
    QTest::keyClick(button_, Qt::Key_A);
    EXPECT_EQ(keys_, std::vector<Key>{Key::right});

    // A key the handler does not use goes on to the focused widget; a used one does not.
    KeyWatcher watcher;
    button_->installEventFilter(&watcher);
    // The handler refuses Escape, so the button sees it, and uses Up, so the button does not.
    QTest::keyClick(button_, Qt::Key_Escape);
    QTest::keyClick(button_, Qt::Key_Up);
    EXPECT_EQ(watcher.keys, std::vector<int>{Qt::Key_Escape});
    // A key the focused control uses itself is its own: Space presses a button.
    keys_.clear();
    QTest::keyClick(button_, Qt::Key_Space);
    EXPECT_EQ(watcher.keys, (std::vector<int>{Qt::Key_Escape, Qt::Key_Space}));
    EXPECT_TRUE(keys_.empty());

    // A key in another top-level window is not the surface's, even though it belongs to the same
    // application.
    QWidget elsewhere;
    elsewhere.show();
    keys_.clear();
    QTest::keyClick(&elsewhere, Qt::Key_Left);
    EXPECT_TRUE(keys_.empty());
}

}  // namespace
}  // namespace veltrin
