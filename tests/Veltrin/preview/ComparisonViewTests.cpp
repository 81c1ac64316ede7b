/*
 * Drives a ComparisonView by mouse, wheel, keys and accessibility, and checks the divider, the 100
 * % loupe and the painted pixels. The view is 400 by 300 and the pictures 800 by 600, so a view
 * pixel is two image pixels when fitted and one when zoomed. Input goes in through the surface,
 * the window or the view itself, and results are read from comparison(), heldCrops() and grabbed
 * images. Crops for the loupe arrive later than the zoom, so tests wait for them before looking at
 * pixels.
 */
#include "Eventually.h"
#include "Veltrin/preview/ComparisonView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace veltrin {
namespace {

const QColor originalGray(128, 128, 128);
const QColor copyBlue(40, 80, 200);

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

// One-pixel black and white squares: any resampling turns them gray, only a 100 % crop keeps
// them.
QImage checkerboard(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, (x + y) % 2 ? Qt::white : Qt::black);
    return image;
}

// An 800 × 600 pair whose fitted pictures are plain, as thumbnails of its 100 % sources would
// be, shown in a 400 × 300 view: the frame fills the view at half scale.
ComparisonPair pairOf(int width = 800, int height = 600) {
    // A new id each time makes every pair a different one to the view, even with equal pictures.
    // Only the original's 100 % source is a checkerboard, so its plain gray shows that the fitted
    // picture is on screen.
    return {QUuid::createUuid(), filled(width, height, originalGray),
            filled(width, height, copyBlue), LoupeSource::rendered(checkerboard(width, height)),
            LoupeSource::rendered(filled(width, height, copyBlue))};
}

// The tolerance applies to red, green and blue separately; alpha is not compared.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

struct KeySeen : QObject {
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
        seen = seen || event->type() == QEvent::KeyPress;
        return false;
    }
};

class ComparisonViewTest : public ::testing::Test {
  protected:
    ComparisonViewTest() {
        view_.resize(400, 300);
        view_.setTitles("Original", "As WebP");
        view_.setPair(pairOf());
        view_.show();
        view_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view_));
    }

    // The surface is private to the view, so it is looked up among the children.
    QWidget* surface() { return view_.findChild<ComparisonSurface*>(); }
    const PreviewComparison& comparison() const { return view_.comparison(); }
    // Reads through the loupe, so it may be called only while zoomed.
    Point origin() const { return comparison().loupe()->origin(); }
    void zoomAtCentre() {
        // This toggles, so calling it while already zoomed would fit the image and fail the
        // assertion.
        view_.toggleZoom();
        ASSERT_TRUE(comparison().loupe());
    }
    // Whether the comparison used the key: an unused key reaches the surface itself.
    bool key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A new watcher for each key; its destruction at the end of the call also removes it from
        // the surface.
        KeySeen seen;
        surface()->installEventFilter(&seen);
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers);
        QApplication::sendEvent(surface(), &press);
        return !seen.seen;
    }

    ComparisonView view_;
};

TEST_F(ComparisonViewTest, TheDividerFollowsThePointerWithinTheFrame) {
    QSignalSpy changes(&view_, &ComparisonView::comparisonChanged);
    EXPECT_EQ(view_.fitted(), (Size{400, 300}));
    // The divider jumps to the press: 100 / 400 = 0.25. Moves beyond the frame are held to 0 and
    // 1.
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(100, 150));
    EXPECT_DOUBLE_EQ(comparison().fraction(), 0.25);
    QTest::mouseMove(surface(), QPoint(-50, 150));
    EXPECT_DOUBLE_EQ(comparison().fraction(), 0);
    QTest::mouseMove(surface(), QPoint(500, 150));
    EXPECT_DOUBLE_EQ(comparison().fraction(), 1);
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(500, 150));
    // After the release a move no longer drags, so the spy counts three changes: the press and two
    // moves.
    QTest::mouseMove(surface(), QPoint(40, 150));
    EXPECT_DOUBLE_EQ(comparison().fraction(), 1);
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(ComparisonViewTest, ADoubleClickZoomsWhereItLandsAndAnotherFits) {
    // Through the window, as a real double-click arrives: a press, then a double-click press.
    QTest::mouseDClick(view_.windowHandle(), Qt::LeftButton, {}, QPoint(100, 50));
    ASSERT_TRUE(comparison().loupe());
    // The first press of the double-click still moves the divider, to 100 / 400, before the zoom.
    EXPECT_DOUBLE_EQ(comparison().fraction(), 0.25);
    EXPECT_EQ(*comparison().loupe(), Loupe({800, 600}, {400, 300}, {100, 50}));
    EXPECT_EQ(view_.findChild<QPushButton*>()->text(), "Fit");
    QTest::mouseDClick(view_.windowHandle(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_FALSE(comparison().loupe());
    EXPECT_EQ(view_.findChild<QPushButton*>()->text(), "100 %");
}

TEST_F(ComparisonViewTest, WhileZoomedPressesAwayFromTheDividerPan) {
    zoomAtCentre();
    // Centred: (800 - 400) / 2 = 200 and (600 - 300) / 2 = 150.
    EXPECT_EQ(origin(), (Point{200, 150}));
    // Fourteen pixels from the divider at x = 200 still takes hold of it. It then goes to the
    // pointer itself, 150 / 400 = 0.375, without keeping the 14 pixels of distance.
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(214, 100));
    QTest::mouseMove(surface(), QPoint(150, 100));
    EXPECT_DOUBLE_EQ(comparison().fraction(), 0.375);
    EXPECT_EQ(origin(), (Point{200, 150}));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(150, 100));

    // Far from the divider, now at x = 150, a drag moves the picture. The pointer goes by (-20,
    // +30), so the origin goes the other way, from (200, 150) to (220, 120).
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseMove(surface(), QPoint(280, 130));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(280, 130));
    EXPECT_DOUBLE_EQ(comparison().fraction(), 0.375);
    EXPECT_EQ(origin(), (Point{220, 120}));

    // One notch down is a scroll of -10, which moves the origin down the image from 120 to 130.
    QWheelEvent notch(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface(), &notch);
    EXPECT_EQ(origin(), (Point{220, 130}));
}

TEST_F(ComparisonViewTest, ArrowsPanByAQuarterViewportWhileZoomedAndTurnPagesWhileFitted) {
    // A single picture that fits has nothing to turn, pan or leave, so these keys go unused.
    EXPECT_FALSE(key(Qt::Key_Right));
    EXPECT_FALSE(key(Qt::Key_Escape));
    EXPECT_FALSE(key(Qt::Key_Up));
    view_.setComparison(PreviewComparison(0.5, true, PageStepper(0, 3), std::nullopt));
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(comparison().pages().index(), 1);
    EXPECT_TRUE(key(Qt::Key_Right));
    // At the last of three pages the arrow is still used up, but the index stays at 2.
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(comparison().pages().index(), 2);
    EXPECT_FALSE(key(Qt::Key_Space));
    // A modified arrow is left to others, so the page does not turn back.
    EXPECT_FALSE(key(Qt::Key_Left, Qt::ControlModifier));
    EXPECT_EQ(comparison().pages().index(), 2);

    zoomAtCentre();
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_TRUE(key(Qt::Key_Down));
    // A quarter of the 400 by 300 viewport is 100 across and 75 down, added to (200, 150).
    EXPECT_EQ(origin(), (Point{300, 225}));
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_TRUE(key(Qt::Key_Down));
    // This is also the furthest origin possible, 800 - 400 and 600 - 300, where the viewport meets
    // the image's far edges.
    EXPECT_EQ(origin(), (Point{400, 300}));
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(origin(), (Point{300, 225}));
    // The arrows panned the loupe and left the page alone.
    EXPECT_EQ(comparison().pages().index(), 2);
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(comparison().loupe());
}

// With the focus the comparison is its divider: a ring shows round its handle, and the arrow,
// Page, Home and End keys move it, even in a PDF, whose pages the arrows turn otherwise.
TEST_F(ComparisonViewTest, WithTheFocusTheDividerMovesByKeysAndShowsARing) {
    view_.setComparison(PreviewComparison(0.5, true, PageStepper(0, 3), std::nullopt));
    // The divider stands at x = 200, so this point is 17 pixels right of the handle's centre,
    // where the copy shows when there is no ring.
    const QPoint ring(200 + 17, 150);
    view_.clearFocus();
    EXPECT_TRUE(near(view_.grab().toImage().pixelColor(ring), copyBlue));
    view_.setFocus();
    ASSERT_TRUE(view_.hasFocus());
    const QColor shown = view_.grab().toImage().pixelColor(ring);
    EXPECT_TRUE(near(shown, view_.palette().color(QPalette::Highlight), 30))
        << shown.name().toStdString();
    static const struct {
        Qt::Key key;
        double fraction;
    } moves[] = {
        {Qt::Key_Right, 0.55}, {Qt::Key_Left, 0.5}, {Qt::Key_PageUp, 0.75}, {Qt::Key_PageDown, 0.5},
        {Qt::Key_End, 1},      {Qt::Key_Right, 1},  {Qt::Key_Home, 0},      {Qt::Key_Left, 0},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.key);
        // Sent to the view, which has the focus, not to the surface as in the paging test.
        QTest::keyClick(&view_, move.key);
        EXPECT_NEAR(comparison().fraction(), move.fraction, 1e-9);
    }
    EXPECT_EQ(comparison().pages().index(), 0);
}

TEST_F(ComparisonViewTest, ReadsOutTheDividerAndAdjustsIt) {
    auto* accessible = QAccessible::queryAccessibleInterface(&view_);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Comparison divider");
    EXPECT_EQ(accessible->text(QAccessible::Value), "50 percent original");
    auto* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(accessible->text(QAccessible::Value), "55 percent original");
    // 99.9 is read as 99, so "100 percent" is not announced while a sliver of the copy still
    // shows.
    view_.divideAt(0.999);
    EXPECT_EQ(accessible->text(QAccessible::Value), "99 percent original");
    EXPECT_TRUE(actions->actionNames().contains("Zoom to 100 percent"));
    // The action is found by its current name, which changes to "Fit" once zoomed.
    actions->doAction("Zoom to 100 percent");
    EXPECT_EQ(accessible->text(QAccessible::Value), "99 percent original, 100 percent zoom");
    EXPECT_TRUE(actions->actionNames().contains("Fit"));
}

// Inside the comparison the zoom button is heard as a push button of its own, named by what a
// press does and pressed by a screen reader's Press action like any button.
TEST_F(ComparisonViewTest, TheZoomButtonIsAPushButtonPressedLikeAnyOther) {
    auto* accessible = QAccessible::queryAccessibleInterface(&view_);
    // The button is the only child reported; the surface exists as a widget but is left out, hence
    // the index of -1 below.
    ASSERT_EQ(accessible->childCount(), 1);
    auto* button = accessible->child(0);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Zoom to 100 percent");
    EXPECT_EQ(accessible->indexOfChild(button), 0);
    EXPECT_EQ(accessible->indexOfChild(QAccessible::queryAccessibleInterface(surface())), -1);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Qt's press animates a click, which lands a moment later.
    EXPECT_TRUE(testing::eventually([&] { return comparison().loupe().has_value(); }));
    EXPECT_EQ(button->text(QAccessible::Name), "Fit");
}

// Linux reads a slider through its value interface, the sentence as its description.
TEST_F(ComparisonViewTest, ValuesTheDividerInStepsOfFiveAndDescribesItBySentence) {
    auto* accessible = QAccessible::queryAccessibleInterface(&view_);
    auto* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->minimumStepSize().toInt(), 5);
    EXPECT_EQ(value->currentValue().toInt(), 50);
    QSignalSpy changed(&view_, &ComparisonView::comparisonChanged);
    // The value interface counts in percent, so 70 sets the fraction to 0.7.
    value->setCurrentValue(70);
    EXPECT_EQ(changed.count(), 1);
    value->setCurrentValue(70);
    EXPECT_EQ(changed.count(), 1) << "a divider left where it was is no change";
    // One step down is 5 percent: 70 becomes 65, the same step that the arrow keys use.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(value->currentValue().toInt(), 65);
    EXPECT_EQ(accessible->text(QAccessible::Description), "65 percent original");
    // A value above the maximum is held to it, which puts the divider at the right edge.
    value->setCurrentValue(140);
    EXPECT_EQ(view_.comparison().fraction(), 1);
}

TEST_F(ComparisonViewTest, ShowsBothSidesFittedUnderTheDivider) {
    const QImage shot = view_.grab().toImage();
    // The divider starts at 0.5, x = 200, so x = 100 shows the original and x = 300 the copy. The
    // handle is probed 10 pixels below its centre.
    static const struct {
        const char* name;
        QPoint at;
        QColor colour;
    } reference[] = {
        {"original", {100, 200}, originalGray},
        {"copy", {300, 200}, copyBlue},
        {"divider", {200, 60}, Qt::white},
        {"handle", {200, 160}, Qt::white},
    };
    for (const auto& spot : reference) {
        SCOPED_TRACE(spot.name);
        EXPECT_TRUE(near(shot.pixelColor(spot.at), spot.colour))
            << shot.pixelColor(spot.at).name().toStdString();
    }
    // The divider moves to 0.05 * 400 = 20, so the point at x = 100 changes from original to copy.
    view_.divideAt(0.05);
    EXPECT_TRUE(near(view_.grab().toImage().pixelColor(100, 200), copyBlue));
}

TEST_F(ComparisonViewTest, ZoomedDecodesExactPixelsOfTheRegionOnly) {
    zoomAtCentre();
    ASSERT_TRUE(testing::eventually([&] { return view_.heldCrops().has_value(); }));
    // The crop covers the viewport plus one viewport more on each side, cut to the image. From
    // origin (200, 150) that reaches past all four edges, so it is the whole picture.
    EXPECT_EQ(*view_.heldCrops(), Rect::at(0, 0, 800, 600));
    const QImage shot = view_.grab().toImage();
    for (const QPoint at : {QPoint(20, 200), QPoint(21, 200), QPoint(150, 37)}) {
        // View pixel (20, 200) is image pixel (220, 350), whose even sum makes it black, and its
        // neighbour at x = 21 is white. The comparison is exact because any scaling or shift by a
        // pixel would show.
        const QColor expected = (at.x() + 200 + at.y() + 150) % 2 ? Qt::white : Qt::black;
        EXPECT_EQ(shot.pixelColor(at), expected) << at.x() << "," << at.y();
    }
    EXPECT_TRUE(near(shot.pixelColor(300, 200), copyBlue));

    // Another pair of another size: the loupe follows it around the same relative centre,
    // and the earlier pair's crops are never shown for it.
    view_.setPair(pairOf(1600, 1200));
    EXPECT_EQ(comparison().loupe()->imageSize(), (Size{1600, 1200}));
    // The centre stays at half of each side: 800 - 200 = 600 and 600 - 150 = 450.
    EXPECT_EQ(origin(), (Point{600, 450}));
    // Checked before the event loop runs again, so the old crops are dropped by setPair itself.
    EXPECT_FALSE(view_.heldCrops());
    ASSERT_TRUE(testing::eventually([&] { return view_.heldCrops().has_value(); }));
    // Here the margin fits in the image: 600 - 400 = 200, 450 - 300 = 150, and three viewports
    // each way give 1200 by 900.
    EXPECT_EQ(*view_.heldCrops(), Rect::at(200, 150, 1200, 900));

    view_.resize(200, 150);
    EXPECT_EQ(comparison().loupe()->viewport(), (Size{200, 150}));
    // A smaller viewport keeps the centre (800, 600): 800 - 100 = 700 and 600 - 75 = 525.
    EXPECT_EQ(origin(), (Point{700, 525}));
    QTest::keyClick(surface(), Qt::Key_Escape);
    // Leaving the zoom also lets go of the decoded crops.
    EXPECT_FALSE(view_.heldCrops());
}

TEST_F(ComparisonViewTest, TheZoomButtonSitsInTheSurfacesCorner) {
    auto* button = view_.findChild<QPushButton*>();
    EXPECT_EQ(button->toolTip(), "Show both at 100 %, one image pixel per screen pixel");
    const QPoint centre = button->geometry().center();
    // The button's centre has to lie in the corner that the surface leaves free, or the click
    // below would land on the surface.
    EXPECT_GT(centre.x(), 400 - ComparisonSurface::buttonCornerWidth);
    EXPECT_GT(centre.y(), 300 - ComparisonSurface::buttonCornerHeight);
    QTest::mouseClick(view_.windowHandle(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(comparison().loupe());
    // The divider has not moved, so the click reached the button alone; a press on the surface
    // would have pulled the divider towards it.
    EXPECT_DOUBLE_EQ(comparison().fraction(), 0.5);
    EXPECT_EQ(button->toolTip(), "Fit the whole image");
}

}  // namespace
}  // namespace veltrin
