/*
 * Drives the preview widgets as a viewer or a screen reader would, checking what is painted, which
 * signals come out and what is heard. The two fixtures build a fresh widget of fixed size for each
 * test, and the pixel positions checked for the players rest on that size. State goes into the
 * transport through setState and its requests come back as signals, so the tests set a state
 * first, then operate the child controls. The facts table gets its data once, in its constructor,
 * and is then read through its labels and its accessibility tree.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "Eventually.h"
#include "Veltrin/preview/SegmentedPicker.h"
#include "Veltrin/preview/VideoFactsTable.h"
#include "Veltrin/preview/VideoPlayersView.h"
#include "Veltrin/preview/VideoTransport.h"

namespace veltrin {
namespace {

using Mode = VideoComparisonLayout::Mode;

// The two colours differ by 190 in red and in blue, and each is far from black, so the tolerance
// of near() cannot take one for another.
const QColor originalRed(220, 30, 30);
const QColor copyBlue(30, 60, 220);

// A single colour throughout means that scaling cannot change a sampled pixel; only where the
// frame is placed matters.
QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

// Each channel is compared on its own and alpha is left out: a red of 220 matches 228 but not 229.
bool near(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

struct Spot {
    const char* name;
    QPoint at;
    QColor colour;
};

// Paints the widget once into an image, without needing it on screen, and samples every spot from
// that one painting. The spots are pixels of the image, which equal widget points at a device
// pixel ratio of 1.
void expectSpots(QWidget& widget, std::initializer_list<Spot> spots) {
    const QImage shot = widget.grab().toImage();
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.name);
        EXPECT_TRUE(near(shot.pixelColor(spot.at), spot.colour))
            << shot.pixelColor(spot.at).name().toStdString();
    }
}

class VideoPlayersViewTest : public ::testing::Test {
  protected:
    VideoPlayersViewTest() { view_.resize(1000, 500); }
    // The area given to the layout must equal the size set in the constructor, or the expected
    // positions no longer hold. The fraction is of the area's width, not the picture's: 0.3 puts
    // the divider at x = 300.
    void place(Mode mode, double fraction, const std::optional<Loupe>& loupe = std::nullopt) {
        view_.setPlacement(VideoComparisonLayout(mode, {1000, 500}, {1920, 1080}, fraction, loupe));
    }
    VideoPlayersView view_;
};

TEST_F(VideoPlayersViewTest, IsBlackUntilPlacedAndWhileNoFrameHasArrived) {
    view_.setFrames(filled(192, 108, originalRed), filled(192, 108, copyBlue));
    expectSpots(view_, {{"unplaced", {500, 250}, Qt::black}});
    // Null images replace the earlier frames before the view is placed, so the black expected next
    // can come only from the lack of frames.
    view_.setFrames({}, {});
    place(Mode::divider, 0.3);
    expectSpots(view_, {{"no frames", {500, 250}, Qt::black}});
}

// A 1920 × 1080 video in a 1000 × 500 area: pictures at (56, 0, 888, 500) under the divider,
// (0, 109, 500, 281) and (500, 109, 500, 281) side by side.
TEST_F(VideoPlayersViewTest, PlacesBothFramesWhereTheLayoutSays) {
    view_.setFrames(filled(192, 108, originalRed), filled(192, 108, copyBlue));
    place(Mode::divider, 0.3);
    // The picture runs from x = 56 to 944, so 40 and 960 fall in the black bars, while 298 and 302
    // lie just either side of the divider at 300.
    expectSpots(view_, {{"left of the picture", {40, 250}, Qt::black},
                        {"original", {100, 250}, originalRed},
                        {"original at the divider", {298, 250}, originalRed},
                        {"copy past the divider", {302, 250}, copyBlue},
                        {"copy", {900, 250}, copyBlue},
                        {"right of the picture", {960, 250}, Qt::black}});
    place(Mode::sideBySide, 0.3);
    // The pictures run from y = 109 to 390, so 100 and 395 fall outside them. The fraction is
    // still 0.3, yet each picture is expected to have half the width.
    expectSpots(view_, {{"above the pictures", {250, 100}, Qt::black},
                        {"original", {250, 250}, originalRed},
                        {"copy", {750, 250}, copyBlue},
                        {"below the pictures", {750, 395}, Qt::black}});
}

// At 100 % one video pixel covers one point: a frame red left of x = 960 and green from it,
// seen from the origin (460, 290), turns green exactly at x = 500.
TEST_F(VideoPlayersViewTest, ShowsOneVideoPixelPerPointAtOneHundredPercent) {
    // This frame has the full video size, so one image pixel is one video pixel and the colour
    // edge is not moved or softened by scaling up.
    QImage halves = filled(1920, 1080, originalRed);
    for (int y = 0; y < 1080; ++y)
        for (int x = 960; x < 1920; ++x)
            halves.setPixelColor(x, y, Qt::green);
    view_.setFrames(halves, filled(1920, 1080, copyBlue));
    // The origin centres the view on the video: (1920 - 1000) / 2 = 460 and (1080 - 500) / 2 =
    // 290. The divider at x = 800 leaves the colour edge well inside the original.
    place(Mode::divider, 0.8, Loupe({1920, 1080}, {1000, 500}, {460, 290}));
    // Neighbouring points show video columns 959 and 960, so an offset of one pixel, or blending
    // across the edge, fails here.
    expectSpots(view_, {{"left half", {499, 250}, originalRed},
                        {"right half", {500, 250}, Qt::green},
                        {"copy past the divider", {801, 250}, copyBlue}});
}

class VideoTransportTest : public ::testing::Test {
  protected:
    VideoTransportTest() { transport_.resize(800, 30); }
    // Finds a button by the name a screen reader would hear. That name follows the state, Play
    // when paused and Pause when playing, so look it up again after setState. An unknown name
    // records a failure and returns null.
    QToolButton* button(const QString& name) {
        for (auto* button : transport_.findChildren<QToolButton*>())
            if (button->accessibleName() == name)
                return button;
        ADD_FAILURE() << name.toStdString();
        return nullptr;
    }
    QSlider* slider() { return transport_.findChild<QSlider*>(); }
    SegmentedPicker* picker() { return transport_.findChild<SegmentedPicker*>(); }
    // The summed opacity of a button's symbol as it is drawn in `mode`.
    int ink(const QString& name, QIcon::Mode mode) {
        // Adding up alpha measures how strongly the symbol is drawn, whatever its colour; a fully
        // opaque pixel adds 255.
        const auto image = button(name)->icon().pixmap(14, mode).toImage();
        int sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    }
    // The time label is known by its " / " separator. Without such a label the result is empty, so
    // a comparison fails with a readable message.
    QString timeText() {
        for (auto* label : transport_.findChildren<QLabel*>())
            if (label->text().contains(" / "))
                return label->text();
        return {};
    }
    VideoTransport transport_;
};

TEST_F(VideoTransportTest, StaysDisabledUntilThePairIsReadyWithATimeline) {
    for (const char* name : {"Previous frame", "Play", "Next frame"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(button(name)->isEnabled());
        EXPECT_GT(ink(name, QIcon::Normal), 0);
        // Being disabled must also be visible: the symbol has to lose more than half of its summed
        // opacity.
        EXPECT_LT(ink(name, QIcon::Disabled), ink(name, QIcon::Normal) / 2);
    }
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_EQ(slider()->maximum(), 100);
    EXPECT_EQ(timeText(), "0:00 / 0:00");
    // The sound choice does not wait for the pair, unlike the playback controls above.
    EXPECT_TRUE(transport_.findChild<QComboBox*>()->isEnabled());

    // The position is 65 seconds, read as 1:05, in a timeline of 200 seconds, read as 3:20. The
    // slider holds whole numbers, so both are multiplied by sliderScale there.
    transport_.setState({false, true, 65, VideoTimeline(200, 30), Mode::divider, false});
    EXPECT_TRUE(button("Play")->isEnabled());
    EXPECT_EQ(slider()->maximum(), 200 * VideoTransport::sliderScale);
    EXPECT_EQ(slider()->value(), 65 * VideoTransport::sliderScale);
    EXPECT_EQ(timeText(), "1:05 / 3:20");
    EXPECT_EQ(slider()->accessibleDescription(), "1:05 of 3:20");
}

TEST_F(VideoTransportTest, AsksForStepsPlayScrubsLayoutAndSound) {
    transport_.setState({true, true, 1, VideoTimeline(10, 30), Mode::divider, false});
    // The spies are attached after setState, so they count only what the actions below cause.
    QSignalSpy steps(&transport_, &VideoTransport::stepRequested);
    QSignalSpy plays(&transport_, &VideoTransport::playPauseRequested);
    QSignalSpy scrubs(&transport_, &VideoTransport::scrubbed);
    QSignalSpy ends(&transport_, &VideoTransport::scrubEnded);
    QSignalSpy modes(&transport_, &VideoTransport::modeChosen);
    QSignalSpy sounds(&transport_, &VideoTransport::soundChosen);

    EXPECT_EQ(button("Pause")->toolTip(), "Pause on this frame (Space)");
    button("Pause")->click();
    button("Previous frame")->click();
    button("Next frame")->click();
    EXPECT_EQ(plays.count(), 1);
    ASSERT_EQ(steps.count(), 2);
    EXPECT_EQ(steps[0][0].toInt(), -1);
    EXPECT_EQ(steps[1][0].toInt(), 1);

    // A page step stands for a key press or a click in the groove. There is no drag to release, so
    // the one action must report both the new position and the end of the scrub.
    slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_EQ(scrubs.count(), 1);
    // From 1 second a page step goes on to 2, and the signal carries seconds rather than slider
    // units.
    EXPECT_DOUBLE_EQ(scrubs[0][0].toDouble(), 2.0);
    EXPECT_EQ(ends.count(), 1);

    picker()->segment(1)->click();
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes[0][0].value<Mode>(), Mode::sideBySide);
    auto* sound = transport_.findChild<QComboBox*>();
    EXPECT_EQ(sound->currentText(), "Original's sound");
    // The signal is emitted directly because QComboBox sends activated only for a user's choice,
    // not when the index is set from code. Entry 1 is reported as true.
    sound->activated(1);
    ASSERT_EQ(sounds.count(), 1);
    EXPECT_TRUE(sounds[0][0].toBool());
}

// The layout picker chooses a layout by a click on its segment or by the arrow keys, which go on
// from the last layout round to the first, as in a group of radio buttons, and keep every arrow.
TEST_F(VideoTransportTest, TheLayoutPickerChoosesByAClickOrTheArrows) {
    transport_.show();
    transport_.activateWindow();
    // Keyboard focus is given only in an active window, so the focus check below would mean
    // nothing without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&transport_));
    transport_.setState({false, true, 1, VideoTimeline(10, 30), Mode::divider, false});
    // The owner shows each layout it is asked for, as the comparison does.
    QObject::connect(&transport_, &VideoTransport::modeChosen, &transport_, [this](Mode mode) {
        // This runs inside the emission, so the new mode is already in place when click() or
        // sendEvent() returns, and the next arrow starts from it.
        auto state = transport_.state();
        state.mode = mode;
        transport_.setState(state);
    });
    auto* layouts = picker();
    layouts->segment(1)->click();
    EXPECT_EQ(transport_.state().mode, Mode::sideBySide);
    EXPECT_TRUE(layouts->hasFocus()) << "a click takes the keyboard there";
    // Each row starts from the layout the row before left, the first from side by side. With two
    // layouts, Right from side by side wraps to the divider, and Left or Up from the divider wraps
    // back.
    static const struct {
        Qt::Key key;
        Mode mode;
    } keys[] = {{Qt::Key_Right, Mode::divider}, {Qt::Key_Right, Mode::sideBySide},
                {Qt::Key_Left, Mode::divider},  {Qt::Key_Left, Mode::sideBySide},
                {Qt::Key_Down, Mode::divider},  {Qt::Key_Up, Mode::sideBySide}};
    for (const auto& press : keys) {
        SCOPED_TRACE(press.key);
        // A widget that does not handle a key ignores the event, which then passes to its parent.
        // An accepted event therefore shows that the arrow was used up, even when it wrapped
        // round.
        QKeyEvent event(QEvent::KeyPress, press.key, Qt::NoModifier);
        QApplication::sendEvent(layouts, &event);
        EXPECT_TRUE(event.isAccepted()) << "the arrow goes no further";
        EXPECT_EQ(transport_.state().mode, press.mode);
    }
}

// What a screen reader hears: every control by a name of its own, the layout picker as one
// picker whose value is the layout shown.
TEST_F(VideoTransportTest, EachControlIsHeardByItsOwnNameAndTrueState) {
    transport_.setState({false, true, 1, VideoTimeline(10, 30), Mode::sideBySide, false});
    QStringList names;
    // Collects the names of nodes that take focus or are buttons, at any depth; plain labels are
    // passed over. It is a std::function so that it can call itself.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int index = 0; index < node->childCount(); ++index) {
            auto* child = node->child(index);
            if (child->state().focusable || child->role() == QAccessible::Button)
                names << child->text(QAccessible::Name);
            // A pop-up menu's list of choices is its own.
            if (child->role() != QAccessible::ComboBox)
                walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&transport_));
    // Sorting makes the check independent of the order in the tree, but duplicates stay, so a
    // control heard twice would fail.
    names.sort();
    // On Linux a pop-up menu is heard by the choice it shows.
    EXPECT_EQ(names.join("|").toStdString(),
              "Comparison layout|Next frame|Original's sound|Play|Position|Previous frame");
    auto* layout = QAccessible::queryAccessibleInterface(picker());
    EXPECT_EQ(layout->role(), QAccessible::ComboBox);
    EXPECT_EQ(layout->childCount(), 0);
    // A reader may ask for the value or for the text interface, so both must give the same words.
    const auto value = [&] {
        auto* text = layout->textInterface();
        EXPECT_TRUE(text);
        EXPECT_EQ(text->text(0, text->characterCount()), layout->text(QAccessible::Value));
        return layout->text(QAccessible::Value);
    };
    EXPECT_EQ(value(), "Side by side");
    // The same interface object is read again, which shows that its value follows the state.
    transport_.setState({false, true, 1, VideoTimeline(10, 30), Mode::divider, false});
    EXPECT_EQ(value(), "Divider");
}

TEST(VideoFactsTableTest, SetsTheCopysChangesInBoldAndReadsEachRowAsOne) {
    // The pair differs in size and colour but agrees in frame rate and audio, giving both changed
    // and unchanged rows to check.
    VideoFacts original{3840, 2160, 30, true, 2, 128000, 50'000'000, 10, 0};
    VideoFacts copy{1920, 1080, 30, false, 2, 128000, 5'000'000, 10, 0};
    VideoFactsTable table(VideoFactsComparison(original, copy, false));
    auto cells = table.findChildren<QLabel*>();
    // Matches the whole text and returns the first such label. The stereo text is the same for
    // both videos, so whichever cell is found must not be bold.
    auto find = [&](const QString& text) -> QLabel* {
        for (auto* cell : cells)
            if (cell->text() == text)
                return cell;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    };
    EXPECT_TRUE(find("1080p \u00B7 1920 \u00D7 1080")->font().bold());
    EXPECT_FALSE(find("Stereo \u00B7 128 kbit/s")->font().bold());
    EXPECT_EQ(find("Colour")->accessibleName(), "Colour: original HDR, share copy SDR, changed");
    // The row's texts are in its sentence; on their own they are not heard.
    auto* accessible = QAccessible::queryAccessibleInterface(&table);
    // An index of -1 means the label is not among the table's accessible children. The row is
    // heard through its heading, whose name holds the whole sentence and ends in "changed" only
    // where the values differ.
    EXPECT_EQ(accessible->indexOfChild(QAccessible::queryAccessibleInterface(find("SDR"))), -1);
    EXPECT_GE(accessible->indexOfChild(QAccessible::queryAccessibleInterface(find("Colour"))), 0);
    EXPECT_EQ(find("Frame rate")->accessibleName(),
              "Frame rate: original 30 fps, share copy 30 fps");
    auto* note = table.findChild<QLabel*>("hdrNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().startsWith("The original is HDR, but this screen shows it in SDR."));
    // Everything heard under the table has a name: the note's sun is only a decoration.
    QStringList unnamed;
    // Visits the whole tree and notes the class of each nameless object, so that a failure says
    // which widget to look for.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int index = 0; index < node->childCount(); ++index) {
            auto* child = node->child(index);
            if (child->text(QAccessible::Name).isEmpty())
                unnamed << child->object()->metaObject()->className();
            walk(child);
        }
    };
    walk(accessible);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    // With the SDR copy on both sides there is no HDR to explain, so the note must not exist at
    // all, rather than be empty.
    EXPECT_EQ(
        VideoFactsTable(VideoFactsComparison(copy, copy, false)).findChild<QLabel*>("hdrNote"),
        nullptr);
}

}  // namespace
}  // namespace veltrin
