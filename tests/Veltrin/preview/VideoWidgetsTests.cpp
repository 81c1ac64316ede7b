#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "Eventually.h"
#include "Veltrin/base/ButtonKeys.h"
#include "Veltrin/preview/VideoFactsTable.h"
#include "Veltrin/preview/VideoPlayersView.h"
#include "Veltrin/preview/VideoTransport.h"

namespace veltrin {
namespace {

using Mode = VideoComparisonLayout::Mode;

const QColor originalRed(220, 30, 30);
const QColor copyBlue(30, 60, 220);

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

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
    void place(Mode mode, double fraction, const std::optional<Loupe>& loupe = std::nullopt) {
        view_.setPlacement(VideoComparisonLayout(mode, {1000, 500}, {1920, 1080}, fraction, loupe));
    }
    VideoPlayersView view_;
};

TEST_F(VideoPlayersViewTest, IsBlackUntilPlacedAndWhileNoFrameHasArrived) {
    view_.setFrames(filled(192, 108, originalRed), filled(192, 108, copyBlue));
    expectSpots(view_, {{"unplaced", {500, 250}, Qt::black}});
    view_.setFrames({}, {});
    place(Mode::divider, 0.3);
    expectSpots(view_, {{"no frames", {500, 250}, Qt::black}});
}

// A 1920 × 1080 video in a 1000 × 500 area: pictures at (56, 0, 888, 500) under the divider,
// (0, 109, 500, 281) and (500, 109, 500, 281) side by side.
TEST_F(VideoPlayersViewTest, PlacesBothFramesWhereTheLayoutSays) {
    view_.setFrames(filled(192, 108, originalRed), filled(192, 108, copyBlue));
    place(Mode::divider, 0.3);
    expectSpots(view_, {{"left of the picture", {40, 250}, Qt::black},
                        {"original", {100, 250}, originalRed},
                        {"original at the divider", {298, 250}, originalRed},
                        {"copy past the divider", {302, 250}, copyBlue},
                        {"copy", {900, 250}, copyBlue},
                        {"right of the picture", {960, 250}, Qt::black}});
    place(Mode::sideBySide, 0.3);
    expectSpots(view_, {{"above the pictures", {250, 100}, Qt::black},
                        {"original", {250, 250}, originalRed},
                        {"copy", {750, 250}, copyBlue},
                        {"below the pictures", {750, 395}, Qt::black}});
}

// At 100 % one video pixel covers one point: a frame red left of x = 960 and green from it,
// seen from the origin (460, 290), turns green exactly at x = 500.
TEST_F(VideoPlayersViewTest, ShowsOneVideoPixelPerPointAtOneHundredPercent) {
    QImage halves = filled(1920, 1080, originalRed);
    for (int y = 0; y < 1080; ++y)
        for (int x = 960; x < 1920; ++x)
            halves.setPixelColor(x, y, Qt::green);
    view_.setFrames(halves, filled(1920, 1080, copyBlue));
    place(Mode::divider, 0.8, Loupe({1920, 1080}, {1000, 500}, {460, 290}));
    expectSpots(view_, {{"left half", {499, 250}, originalRed},
                        {"right half", {500, 250}, Qt::green},
                        {"copy past the divider", {801, 250}, copyBlue}});
}

class VideoTransportTest : public ::testing::Test {
  protected:
    VideoTransportTest() { transport_.resize(800, 30); }
    QToolButton* button(const QString& name) {
        for (auto* button : transport_.findChildren<QToolButton*>())
            if (button->accessibleName() == name)
                return button;
        ADD_FAILURE() << name.toStdString();
        return nullptr;
    }
    QSlider* slider() { return transport_.findChild<QSlider*>(); }
    // The summed opacity of a button's symbol as it is drawn in `mode`.
    int ink(const QString& name, QIcon::Mode mode) {
        const auto image = button(name)->icon().pixmap(14, mode).toImage();
        int sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    }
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
        EXPECT_LT(ink(name, QIcon::Disabled), ink(name, QIcon::Normal) / 2);
    }
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_EQ(slider()->maximum(), 100);
    EXPECT_EQ(timeText(), "0:00 / 0:00");
    EXPECT_TRUE(transport_.findChild<QComboBox*>()->isEnabled());

    transport_.setState({false, true, 65, VideoTimeline(200, 30), Mode::divider, false});
    EXPECT_TRUE(button("Play")->isEnabled());
    EXPECT_EQ(slider()->maximum(), 200 * VideoTransport::sliderScale);
    EXPECT_EQ(slider()->value(), 65 * VideoTransport::sliderScale);
    EXPECT_EQ(timeText(), "1:05 / 3:20");
    EXPECT_EQ(slider()->accessibleDescription(), "1:05 of 3:20");
}

TEST_F(VideoTransportTest, AsksForStepsPlayScrubsLayoutAndSound) {
    transport_.setState({true, true, 1, VideoTimeline(10, 30), Mode::divider, false});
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

    slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_EQ(scrubs.count(), 1);
    EXPECT_DOUBLE_EQ(scrubs[0][0].toDouble(), 2.0);
    EXPECT_EQ(ends.count(), 1);

    for (auto* choice : transport_.findChildren<QAbstractButton*>())
        if (choice->text() == "Side by side")
            choice->click();
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes[0][0].value<Mode>(), Mode::sideBySide);
    auto* sound = transport_.findChild<QComboBox*>();
    EXPECT_EQ(sound->currentText(), "Original's sound");
    sound->activated(1);
    ASSERT_EQ(sounds.count(), 1);
    EXPECT_TRUE(sounds[0][0].toBool());
}

// A layout button chooses its layout however it is pressed: a click, Space or Return on it with
// the focus, or a screen reader's press or toggle action (which checks it without a click), and
// back again the same way.
TEST_F(VideoTransportTest, EveryWayOfPressingALayoutButtonChoosesItsLayout) {
    ButtonKeys::install();
    const auto act = [](const QString& action) {
        return [action](QAbstractButton* pressed) {
            QAccessible::queryAccessibleInterface(pressed)->actionInterface()->doAction(action);
        };
    };
    static const struct {
        const char* name;
        std::function<void(QAbstractButton*)> press;
    } ways[] = {
        {"click", [](QAbstractButton* pressed) { pressed->click(); }},
        {"Space", [](QAbstractButton* pressed) { QTest::keyClick(pressed, Qt::Key_Space); }},
        {"Return", [](QAbstractButton* pressed) { QTest::keyClick(pressed, Qt::Key_Return); }},
        {"press action", act(QAccessibleActionInterface::pressAction())},
        {"toggle action", act(QAccessibleActionInterface::toggleAction())},
    };
    transport_.show();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        transport_.setState({false, true, 1, VideoTimeline(10, 30), Mode::divider, false});
        QSignalSpy modes(&transport_, &VideoTransport::modeChosen);
        // The owner shows each layout it is asked for, as the comparison does.
        QObject::connect(&transport_, &VideoTransport::modeChosen, &modes, [this](Mode mode) {
            auto state = transport_.state();
            state.mode = mode;
            transport_.setState(state);
        });
        for (const auto* name : {"Side by side", "Divider"}) {
            SCOPED_TRACE(name);
            const int before = int(modes.count());
            way.press(button(name));
            ASSERT_TRUE(testing::eventually([&] { return modes.count() > before; }));
            EXPECT_EQ(modes.count(), before + 1);
            EXPECT_EQ(transport_.state().mode,
                      QString(name) == "Divider" ? Mode::divider : Mode::sideBySide);
            EXPECT_TRUE(button(name)->isChecked());
        }
    }
}

// What a screen reader hears: every control by a name of its own, the layout toggles inside
// one "Comparison layout" group, pressed only while their layout shows.
TEST_F(VideoTransportTest, EachControlIsHeardByItsOwnNameAndTrueState) {
    transport_.setState({false, true, 1, VideoTimeline(10, 30), Mode::sideBySide, false});
    QStringList names;
    for (auto* control : transport_.findChildren<QWidget*>()) {
        auto* accessible = QAccessible::queryAccessibleInterface(control);
        if (accessible->state().focusable || qobject_cast<QAbstractButton*>(control))
            names << accessible->text(QAccessible::Name);
    }
    names.sort();
    // On Linux a pop-up menu is heard by the choice it shows.
    EXPECT_EQ(names.join("|").toStdString(),
              "Divider|Next frame|Original's sound|Play|Position|Previous frame|Side by side");
    const auto layout = [&](const QString& name) {
        auto* accessible = QAccessible::queryAccessibleInterface(button(name));
        EXPECT_EQ(accessible->parent()->text(QAccessible::Name), "Comparison layout");
        return accessible->state().checked;
    };
    EXPECT_FALSE(layout("Divider"));
    EXPECT_TRUE(layout("Side by side"));
    transport_.setState({false, true, 1, VideoTimeline(10, 30), Mode::divider, false});
    EXPECT_TRUE(layout("Divider"));
    EXPECT_FALSE(layout("Side by side"));
}

TEST(VideoFactsTableTest, SetsTheCopysChangesInBoldAndReadsEachRowAsOne) {
    VideoFacts original{3840, 2160, 30, true, 2, 128000, 50'000'000, 10, 0};
    VideoFacts copy{1920, 1080, 30, false, 2, 128000, 5'000'000, 10, 0};
    VideoFactsTable table(VideoFactsComparison(original, copy, false));
    auto cells = table.findChildren<QLabel*>();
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
    EXPECT_EQ(accessible->indexOfChild(QAccessible::queryAccessibleInterface(find("SDR"))), -1);
    EXPECT_GE(accessible->indexOfChild(QAccessible::queryAccessibleInterface(find("Colour"))), 0);
    EXPECT_EQ(find("Frame rate")->accessibleName(),
              "Frame rate: original 30 fps, share copy 30 fps");
    auto* note = table.findChild<QLabel*>("hdrNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().startsWith("The original is HDR, but this screen shows it in SDR."));
    // Everything heard under the table has a name: the note's sun is only a decoration.
    QStringList unnamed;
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
    EXPECT_EQ(
        VideoFactsTable(VideoFactsComparison(copy, copy, false)).findChild<QLabel*>("hdrNote"),
        nullptr);
}

}  // namespace
}  // namespace veltrin
