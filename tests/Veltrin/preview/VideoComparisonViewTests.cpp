#include "Veltrin/preview/VideoComparisonView.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <fstream>
#include <memory>

#include "Eventually.h"
#include "TestSupport.h"
#include "Veltrin/preview/SegmentedPicker.h"
#include "Veltrin/preview/VideoFactsTable.h"
#include "Veltrin/preview/VideoPlayersView.h"
#include "Veltrin/preview/VideoTransport.h"
#include "Veltrin/video/PairPlayer.h"
#include "Veltrin/video/VideoPair.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using Mode = VideoComparisonLayout::Mode;
using testing::TemporaryFolder;

// Two clips of a few frames with the aspect of 1920 × 1080, made once: the original with a
// stereo tone, the copy without sound.
struct Clips {
    TemporaryFolder folder;
    std::filesystem::path original = testing::comparedClip(folder / "original.mp4", true);
    std::filesystem::path copy = testing::comparedClip(folder / "copy.mp4", false);
    // A 10-bit HLG original, marked the way a phone marks one.
    std::filesystem::path hlg = testing::makeClip(
        folder / "hlg.mp4", testing::testPicture("192x108", 10, 0.5),
        {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-color_trc",
         "arib-std-b67", "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
    std::filesystem::path broken = [this] {
        std::ofstream(folder / "broken.mp4") << "not a video";
        return folder / "broken.mp4";
    }();
};

const Clips& clips() {
    static const auto* made = new Clips;
    return *made;
}

class VideoComparisonViewTest : public ::testing::Test {
  protected:
    void open(const std::filesystem::path& copy = clips().copy,
              const std::filesystem::path& original = clips().original) {
        view_ = std::make_unique<VideoComparisonView>(original, copy);
        QSignalSpy settled(view_.get(), &VideoComparisonView::factsSettled);
        view_->resize(700, 450);
        view_->show();
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        ASSERT_TRUE(testing::eventually([&] { return settled.count() > 0; }));
    }
    // The players frame made exactly `width` × `height` points by the view's own size.
    void frameSize(int width, int height) {
        auto* frame = view_->findChild<QWidget*>("playersFrame");
        QApplication::processEvents();
        view_->resize(width, view_->height() + height - frame->height());
        QApplication::processEvents();
        ASSERT_EQ(frame->size(), QSize(width, height));
    }
    QWidget* surface() { return view_->findChild<ComparisonSurface*>(); }
    const VideoComparisonLayout& placement() {
        return *view_->findChild<VideoPlayersView*>()->placement();
    }
    QToolButton* button(const QString& name) {
        for (auto* button : view_->findChildren<QToolButton*>())
            if (button->accessibleName() == name || button->text() == name)
                return button;
        ADD_FAILURE() << name.toStdString();
        return nullptr;
    }
    bool key(int qtKey) {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
        return QApplication::sendEvent(surface(), &press) && press.isAccepted();
    }
    void waitUntilReady() {
        ASSERT_TRUE(testing::eventually([this] { return view_->pair().isReady(); }));
    }

    std::unique_ptr<VideoComparisonView> view_;
};

TEST_F(VideoComparisonViewTest, TheDividerAndSideBySidePlaceThePanesAsTheLayoutSays) {
    open();
    frameSize(700, 300);
    // Under the divider the area takes the video's aspect, and a press moves the divider there.
    ASSERT_EQ(view_->area(), (Size{533, 300}));
    EXPECT_EQ(view_->findChild<QWidget*>("playersArea")->geometry(), QRect(83, 0, 533, 300));
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(160, 150));
    QTest::mouseMove(surface(), QPoint(170, 150));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(170, 150));
    EXPECT_DOUBLE_EQ(view_->fraction(), 170.0 / 533);
    EXPECT_EQ(placement().original().clip, Rect::at(0, 0, 170, 300));
    EXPECT_EQ(placement().original().picture, Rect::at(0, 0, 533, 299));
    EXPECT_EQ(placement().copy().clip, Rect::at(0, 0, 533, 300));

    // Side by side the area fills the frame and each half fits the picture.
    button("Side by side")->click();
    ASSERT_EQ(view_->mode(), Mode::sideBySide);
    EXPECT_EQ(view_->area(), (Size{700, 300}));
    EXPECT_EQ(placement().original().clip, Rect::at(0, 0, 350, 300));
    EXPECT_EQ(placement().original().picture, Rect::at(0, 52, 350, 196));
    EXPECT_EQ(placement().copy().clip, Rect::at(350, 0, 350, 300));
    EXPECT_EQ(placement().copy().picture, Rect::at(350, 52, 350, 196));
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(100, 150));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(100, 150));
    EXPECT_DOUBLE_EQ(view_->fraction(), 170.0 / 533);
}

// Fitted, the players hand frames already scaled to the panes' pixels; at 100 % (paused, so
// the frame on screen is converted again) one frame pixel per device pixel.
TEST_F(VideoComparisonViewTest, FramesComeAtThePanesPixelsAndAtTheVideosAt100Percent) {
    open();
    frameSize(700, 54);
    ASSERT_EQ(view_->area(), (Size{96, 54}));
    auto* players = view_->findChild<VideoPlayersView*>();
    auto sizes = [players] {
        return std::pair(players->originalFrame().size(), players->copyFrame().size());
    };
    EXPECT_TRUE(
        testing::eventually([&] { return sizes() == std::pair(QSize(96, 54), QSize(96, 54)); }));
    view_->toggleZoom();
    EXPECT_TRUE(testing::eventually(
        [&] { return sizes() == std::pair(QSize(192, 108), QSize(192, 108)); }));
    view_->toggleZoom();
    EXPECT_TRUE(
        testing::eventually([&] { return sizes() == std::pair(QSize(96, 54), QSize(96, 54)); }));
}

TEST_F(VideoComparisonViewTest, ZoomsToOneVideoPixelPerPointAndPans) {
    open();
    frameSize(700, 54);
    ASSERT_EQ(view_->area(), (Size{96, 54}));  // 192 × 108 at half size
    QTest::mouseDClick(surface(), Qt::LeftButton, {}, QPoint(48, 27));
    ASSERT_TRUE(view_->loupe());
    EXPECT_EQ(*view_->loupe(), Loupe({192, 108}, {96, 54}, {48, 27}));
    EXPECT_EQ(placement().original().picture, Rect::at(-48, -27, 192, 108));
    EXPECT_EQ(placement().copy().picture, Rect::at(-48, -27, 192, 108));

    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(surface(), QPoint(30, 5));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(30, 5));
    EXPECT_EQ(view_->loupe()->origin(), (Point{28, 32}));
    EXPECT_DOUBLE_EQ(view_->fraction(), 0.5);
    QWheelEvent notch(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface(), &notch);
    EXPECT_EQ(view_->loupe()->origin(), (Point{28, 42}));

    // A press within 14 points of the divider still moves it while zoomed.
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(60, 20));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_DOUBLE_EQ(view_->fraction(), 60.0 / 96);
    EXPECT_EQ(view_->loupe()->origin(), (Point{28, 42}));

    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(view_->loupe());
    EXPECT_FALSE(key(Qt::Key_Escape));
    EXPECT_FALSE(key(Qt::Key_Up));
    view_->toggleZoom();
    button("Side by side")->click();
    EXPECT_FALSE(view_->loupe());
}

TEST_F(VideoComparisonViewTest, TheCursorSaysWhatAPressWouldDo) {
    open();
    frameSize(700, 300);
    ASSERT_EQ(view_->area(), (Size{533, 300}));  // the divider at 266.5 when at half
    static const struct {
        const char* name;
        Mode mode;
        bool zoomed;
        bool pressed;
        QPoint at;
        Qt::CursorShape cursor;
    } cases[] = {
        {"divider, fitted: anywhere", Mode::divider, false, false, {30, 150}, Qt::SizeHorCursor},
        {"divider, zoomed: 13.5 points from the divider",
         Mode::divider,
         true,
         false,
         {280, 150},
         Qt::SizeHorCursor},
        {"divider, zoomed: 15.5 points from it",
         Mode::divider,
         true,
         false,
         {282, 150},
         Qt::OpenHandCursor},
        {"divider, zoomed: panning", Mode::divider, true, true, {400, 150}, Qt::ClosedHandCursor},
        {"side by side, fitted", Mode::sideBySide, false, false, {266, 150}, Qt::ArrowCursor},
        {"side by side, zoomed", Mode::sideBySide, true, false, {500, 150}, Qt::OpenHandCursor},
        {"side by side, zoomed: panning",
         Mode::sideBySide,
         true,
         true,
         {30, 150},
         Qt::ClosedHandCursor},
    };
    // Each case moves to a point other than the last: a move to where the pointer is is dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view_->setMode(c.mode);
        view_->setFraction(0.5);
        if (c.zoomed != view_->loupe().has_value())
            view_->toggleZoom();
        if (c.pressed)
            QTest::mousePress(surface(), Qt::LeftButton, {}, c.at - QPoint(5, 0));
        QTest::mouseMove(surface(), c.at);
        EXPECT_EQ(surface()->cursor().shape(), c.cursor);
        if (c.pressed)
            QTest::mouseRelease(surface(), Qt::LeftButton, {}, c.at);
    }
}

TEST_F(VideoComparisonViewTest, TagsGiveWayAtTheEdgesOnlyUnderTheDivider) {
    open();
    static const struct {
        Mode mode;
        double fraction;
        bool original;
        bool copy;
    } cases[] = {
        {Mode::divider, 0.08, false, true},  {Mode::divider, 0.0801, true, true},
        {Mode::divider, 0.92, true, false},  {Mode::divider, 0.9199, true, true},
        {Mode::sideBySide, 0.0, true, true}, {Mode::sideBySide, 1.0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        view_->setMode(c.mode);
        view_->setFraction(c.fraction);
        EXPECT_EQ(view_->showsOriginalTag(), c.original);
        EXPECT_EQ(view_->showsCopyTag(), c.copy);
    }
}

TEST_F(VideoComparisonViewTest, AResizeKeepsThe100PercentViewOnTheSamePictureCentre) {
    open();
    frameSize(700, 54);
    ASSERT_EQ(view_->area(), (Size{96, 54}));
    view_->toggleZoom(QPointF(60, 30));  // video pixel (120, 60) stays under the point
    ASSERT_EQ(*view_->loupe(), Loupe({192, 108}, {96, 54}, {60, 30}));  // centre (108, 57)
    frameSize(700, 80);
    ASSERT_EQ(view_->area(), (Size{142, 80}));
    EXPECT_EQ(*view_->loupe(), Loupe({192, 108}, {142, 80}, {37, 17}));
    EXPECT_EQ(placement().original().picture, Rect::at(-37, -17, 192, 108));
}

TEST_F(VideoComparisonViewTest, TheTransportAndKeysDriveThePair) {
    open();
    waitUntilReady();
    auto& pair = view_->pair();
    const auto& timeline = pair.timeline();
    EXPECT_DOUBLE_EQ(timeline.duration(), 0.5);
    button("Next frame")->click();
    EXPECT_DOUBLE_EQ(pair.time(), timeline.time(1));
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_DOUBLE_EQ(pair.time(), timeline.time(2));
    EXPECT_TRUE(key(Qt::Key_Left));
    button("Previous frame")->click();
    EXPECT_DOUBLE_EQ(pair.time(), timeline.time(0));

    button("Play")->click();
    EXPECT_TRUE(pair.isPlaying());
    EXPECT_EQ(button("Pause")->toolTip(), "Pause on this frame (Space)");
    EXPECT_TRUE(key(Qt::Key_Space));
    EXPECT_FALSE(pair.isPlaying());

    auto* slider = view_->findChild<QSlider*>();
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_DOUBLE_EQ(pair.time(), timeline.snapped(0.5));
    view_->findChild<QComboBox*>()->activated(1);
    EXPECT_TRUE(pair.soundFromCopy());
}

// A player that shows no frame until the test hands it its first one, as a player does for
// seconds on a busy computer, and fails only when the test says so.
class HeldPlayer final : public PairPlayer {
  public:
    void onChange(std::function<void()> changed) override { changed_ = std::move(changed); }
    void seek(double, std::function<void()> done) override {
        if (done)
            done();
    }
    void play(double, double) override {}
    void pause() override {}
    bool isPlaying() const override { return false; }
    bool ended() const override { return false; }
    double currentTime() const override { return 0; }
    std::optional<std::string> error() const override { return error_; }
    PlayerPicture picture() const override { return {frame_, 0}; }

    void showFirstFrame() {
        frame_ = QImage(16, 9, QImage::Format_RGBA8888);
        frame_.fill(Qt::gray);
        changed_();
    }
    void fail() {
        error_ = "no picture could be decoded";
        changed_();
    }

  private:
    std::function<void()> changed_;
    QImage frame_;
    std::optional<std::string> error_;
};

// The facts of both files may be read long before the players show their first frames: until
// both pictures show, the area says the video is loading rather than showing black panes.
TEST_F(VideoComparisonViewTest, SaysItIsLoadingUntilBothFirstFramesShow) {
    auto* original = new HeldPlayer;
    auto* copy = new HeldPlayer;
    view_ = std::make_unique<VideoComparisonView>(
        clips().original, clips().copy,
        std::make_unique<VideoPair>(std::unique_ptr<PairPlayer>(original),
                                    std::unique_ptr<PairPlayer>(copy), systemClock()));
    QSignalSpy settled(view_.get(), &VideoComparisonView::factsSettled);
    view_->resize(700, 450);
    view_->show();
    ASSERT_TRUE(testing::eventually([&] { return settled.count() > 0; }));
    ASSERT_TRUE(view_->facts());
    EXPECT_TRUE(view_->isLoading());

    original->showFirstFrame();
    QApplication::processEvents();
    EXPECT_TRUE(view_->isLoading()) << "the copy's pane is still black";
    copy->showFirstFrame();
    EXPECT_TRUE(testing::eventually([&] { return !view_->isLoading(); }));
}

// The file that cannot be played decides the sentence, whether its player or the reader of its
// facts answers first: on a busy computer either may come seconds before the other.
TEST_F(VideoComparisonViewTest, TheFileThatFailsIsNamedWhicheverAnswersFirst) {
    static const struct {
        const char* name;
        bool originalFails;
        bool playerFirst;
        const char* sentence;
    } cases[] = {
        {"the original, its facts first", true, false, VideoPair::originalFailedSentence},
        {"the original, its player first", true, true, VideoPair::originalFailedSentence},
        {"the copy, its facts first", false, false, VideoPair::copyFailedSentence},
        {"the copy, its player first", false, true, VideoPair::copyFailedSentence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* original = new HeldPlayer;
        auto* copy = new HeldPlayer;
        auto* failing = c.originalFails ? original : copy;
        view_ = std::make_unique<VideoComparisonView>(
            c.originalFails ? clips().broken : clips().original,
            c.originalFails ? clips().copy : clips().broken,
            std::make_unique<VideoPair>(std::unique_ptr<PairPlayer>(original),
                                        std::unique_ptr<PairPlayer>(copy), systemClock()));
        if (c.playerFirst) {
            failing->fail();
            ASSERT_TRUE(testing::eventually([&] { return view_->isUnavailable(); }));
        }
        QSignalSpy settled(view_.get(), &VideoComparisonView::factsSettled);
        view_->show();
        ASSERT_TRUE(testing::eventually([&] { return settled.count() > 0; }));
        EXPECT_EQ(view_->failure(), QString(c.sentence));
        if (!c.playerFirst) {
            failing->fail();
            QApplication::processEvents();
            EXPECT_EQ(view_->failure(), QString(c.sentence)) << "once the player answers too";
        }
        view_.reset();
    }
}

TEST_F(VideoComparisonViewTest, ShowsBothFilesFactsAndTagsOnceRead) {
    open();
    ASSERT_TRUE(view_->facts());
    EXPECT_EQ(view_->originalTag(), "Original");
    EXPECT_EQ(view_->copyTag(), "Share copy \u00B7 SDR");
    auto* table = view_->findChild<VideoFactsTable*>();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->findChild<QLabel*>("hdrNote"), nullptr);
    QStringList rows;
    for (auto* cell : table->findChildren<QLabel*>())
        if (cell->accessibleName().startsWith(cell->text() + ":"))
            rows << cell->accessibleName();
    EXPECT_EQ(rows.size(), 5) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains("Picture: original 192 \u00D7 108, share copy 192 \u00D7 108"))
        << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains("Frame rate: original 10 fps, share copy 10 fps"));
    EXPECT_TRUE(rows.filter(QRegularExpression("^Sound: original Stereo · \\d+ kbit/s, share "
                                               "copy None, changed$"))
                    .size() == 1)
        << rows.join("\n").toStdString();
    // Each line is heard once, as its sentence, and none of its texts on their own.
    QStringList heard;
    auto* accessible = QAccessible::queryAccessibleInterface(table);
    for (int index = 0; index < accessible->childCount(); ++index)
        heard << accessible->child(index)->text(QAccessible::Name);
    EXPECT_EQ(heard, QStringList({"Original", "Share copy"}) + rows)
        << heard.join("\n").toStdString();
}

TEST_F(VideoComparisonViewTest, AnHLGOriginalIsTaggedHDRAndNotedAsShownInSDR) {
    open(clips().copy, clips().hlg);
    ASSERT_TRUE(view_->facts());
    EXPECT_EQ(view_->originalTag(), "Original \u00B7 HDR");
    EXPECT_EQ(view_->copyTag(), "Share copy \u00B7 SDR");
    auto* note = view_->findChild<VideoFactsTable*>()->findChild<QLabel*>("hdrNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(),
              "The original is HDR, but this screen shows it in SDR. On an HDR screen its "
              "highlights look brighter than the share copy's, which is SDR by design.");
    waitUntilReady();
    EXPECT_FALSE(view_->pair().error());
}

TEST_F(VideoComparisonViewTest, ACopyThatCannotBeReadIsUnavailableWithoutASpinner) {
    open(clips().broken);
    ASSERT_TRUE(view_->isUnavailable());
    EXPECT_FALSE(view_->isLoading());
    EXPECT_FALSE(view_->facts());
    EXPECT_EQ(view_->findChild<VideoFactsTable*>(), nullptr);
    const QString sentence = *view_->failure();
    EXPECT_FALSE(sentence.isEmpty());
    bool shown = false;
    for (auto* label : view_->findChildren<QLabel*>())
        shown = shown || (label->isVisible() && label->text() == sentence);
    EXPECT_TRUE(shown);
    for (const char* name : {"Previous frame", "Play", "Next frame"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    EXPECT_FALSE(view_->findChild<QSlider*>()->isEnabled());
    EXPECT_TRUE(view_->findChild<QComboBox*>()->isEnabled());
    EXPECT_FALSE(surface()->isVisible());
    auto* area = view_->findChild<VideoPlayersArea*>();
    auto* accessible = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Video unavailable");
    EXPECT_EQ(accessible->text(QAccessible::Value), sentence);
    // No divider shows, so none is offered to move.
    EXPECT_FALSE(accessible->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::increaseAction()));
    auto* value = accessible->valueInterface();
    EXPECT_EQ(value->minimumValue().toInt(), value->currentValue().toInt());
    EXPECT_EQ(value->maximumValue().toInt(), value->currentValue().toInt());
    // What lies inside is hidden: no child is counted, and none is given an index, or the
    // failure's text changing would be told at an index past the count.
    EXPECT_EQ(accessible->childCount(), 0);
    for (auto* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_EQ(accessible->indexOfChild(QAccessible::queryAccessibleInterface(child)), -1)
            << child->metaObject()->className();
}

// A name that is no regular file blocked the main thread (a FIFO) or was read without end;
// either side now ends unavailable with that side's sentence, and the view closes at once.
TEST_F(VideoComparisonViewTest, NamesThatAreNoVideoFileAreUnavailableWithTheirSidesSentence) {
    TemporaryFolder folder;
    ASSERT_EQ(mkfifo((folder / "fifo.mp4").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.mp4");
    static const struct {
        const char* name;
        bool original;
        const char* sentence;
    } cases[] = {{"fifo.mp4", false, VideoPair::copyFailedSentence},
                 {"fifo.mp4", true, VideoPair::originalFailedSentence},
                 {"zero.mp4", false, VideoPair::copyFailedSentence}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.original ? " as the original" : " as the copy"));
        if (c.original)
            open(clips().copy, folder / c.name);
        else
            open(folder / c.name);
        EXPECT_TRUE(view_->isUnavailable());
        EXPECT_EQ(view_->failure(), QString(c.sentence));
        view_.reset();
    }
}

TEST_F(VideoComparisonViewTest, ReadsOutTheStateAndActsByName) {
    open();
    waitUntilReady();
    auto* accessible = QAccessible::queryAccessibleInterface(view_->findChild<VideoPlayersArea*>());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Video comparison, original and share copy");
    view_->setFraction(0.337);
    view_->toggleZoom();
    EXPECT_EQ(accessible->text(QAccessible::Value),
              "33 percent original, 0:00 of 0:00, paused, 100 percent zoom");
    auto* actions = accessible->actionInterface();
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::increaseAction(),
                                                   QAccessibleActionInterface::decreaseAction(),
                                                   "Play", "Next frame", "Previous frame", "Fit"}));
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(view_->fraction(), 0.287, 1e-9);
    actions->doAction("Next frame");
    EXPECT_DOUBLE_EQ(view_->pair().time(), view_->pair().timeline().time(1));
    view_->setMode(Mode::sideBySide);
    // Side by side no divider shows: none is offered to move, by action or by value.
    EXPECT_EQ(actions->actionNames().join(", ").toStdString(),
              "Play, Next frame, Previous frame, Zoom to 100 percent");
    EXPECT_TRUE(accessible->text(QAccessible::Value).startsWith("side by side, "));
    // Linux reads the divider through the value interface; side by side it stays where it was.
    auto* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 28);
    EXPECT_EQ(value->minimumValue().toInt(), 28);
    EXPECT_EQ(value->maximumValue().toInt(), 28);
    value->setCurrentValue(70);
    EXPECT_NEAR(view_->fraction(), 0.287, 1e-9);
    view_->setMode(Mode::divider);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    value->setCurrentValue(70);
    EXPECT_EQ(value->currentValue().toInt(), 70);
    EXPECT_TRUE(accessible->text(QAccessible::Description).startsWith("70 percent original, "));
}

// The divider is a stop of its own for the keyboard while it shows: Tab reaches it after the
// video, a ring shows its focus, and its keys move it; the video keeps its own keys (Space
// plays, the arrows step) while it has the focus, and a focused button keeps Space.
TEST_F(VideoComparisonViewTest, TheDividerTakesTheFocusAndItsKeysWhileTheVideoKeepsItsOwn) {
    open();
    waitUntilReady();
    ASSERT_TRUE(testing::eventually([&] { return !view_->isLoading(); }));
    auto* area = view_->findChild<VideoPlayersArea*>();
    view_->setFocus();
    const QImage unfocused = area->grab().toImage();
    QTest::keyClick(view_.get(), Qt::Key_Tab);
    ASSERT_TRUE(area->hasFocus());
    EXPECT_NE(area->grab().toImage(), unfocused) << "a ring shows the focus";
    const double start = view_->pair().time();
    static const struct {
        Qt::Key key;
        int percent;
    } moves[] = {
        {Qt::Key_Right, 55}, {Qt::Key_Left, 50},   {Qt::Key_PageUp, 75}, {Qt::Key_PageDown, 50},
        {Qt::Key_End, 100},  {Qt::Key_Right, 100}, {Qt::Key_Home, 0},    {Qt::Key_Left, 0},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.key);
        QTest::keyClick(area, move.key);
        EXPECT_NEAR(view_->fraction(), move.percent / 100.0, 1e-9);
    }
    EXPECT_DOUBLE_EQ(view_->pair().time(), start) << "the arrows moved the divider, not the frame";

    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(view_->pair().time(), view_->pair().timeline().time(1));
    EXPECT_DOUBLE_EQ(view_->fraction(), 0);
    QTest::keyClick(view_.get(), Qt::Key_Space);
    EXPECT_TRUE(view_->isPlaying());
    QTest::keyClick(view_.get(), Qt::Key_Space);
    EXPECT_FALSE(view_->isPlaying());

    // On the layout picker the arrows choose the layout, round from the last to the first, and
    // step no frame; Space plays nothing. Side by side there is no divider to reach.
    auto* layouts = view_->findChild<SegmentedPicker*>();
    layouts->setFocus();
    const double shown = view_->pair().time();
    QTest::keyClick(layouts, Qt::Key_Right);
    EXPECT_EQ(view_->mode(), Mode::sideBySide);
    EXPECT_EQ(area->focusPolicy(), Qt::NoFocus);
    QTest::keyClick(layouts, Qt::Key_Right);
    EXPECT_EQ(view_->mode(), Mode::divider) << "the next layout, round from the last";
    QTest::keyClick(layouts, Qt::Key_Left);
    EXPECT_EQ(view_->mode(), Mode::sideBySide);
    QTest::keyClick(layouts, Qt::Key_Space);
    EXPECT_FALSE(view_->isPlaying());
    EXPECT_DOUBLE_EQ(view_->pair().time(), shown) << "no frame stepped";
}

// Inside the players area the zoom button is heard as a push button of its own, pressed by a
// screen reader's Press action like any button.
TEST_F(VideoComparisonViewTest, TheZoomButtonIsAPushButtonPressedLikeAnyOther) {
    open();
    auto* accessible = QAccessible::queryAccessibleInterface(view_->findChild<VideoPlayersArea*>());
    ASSERT_EQ(accessible->childCount(), 1);
    auto* button = accessible->child(0);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Zoom to 100 percent");
    EXPECT_EQ(accessible->indexOfChild(button), 0);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Qt's press animates a click, which lands a moment later.
    EXPECT_TRUE(testing::eventually([&] { return view_->loupe().has_value(); }));
    EXPECT_EQ(button->text(QAccessible::Name), "Fit");
}

TEST_F(VideoComparisonViewTest, ClosingWhilePlayingIsSafe) {
    open();
    waitUntilReady();
    view_->playOrPause();
    EXPECT_TRUE(view_->pair().isPlaying());
    QTest::qWait(30);
    view_.reset();
    auto early = std::make_unique<VideoComparisonView>(clips().original, clips().copy);
    early->show();
    early.reset();  // before the facts arrive
    QTest::qWait(50);
}

}  // namespace
}  // namespace veltrin
