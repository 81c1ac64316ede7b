/*
 * Paints the bird into off-screen images and probes single pixels, and checks the transforms that
 * place the artwork and move the body. The render helpers feed expectColour with a picture whose
 * pixel coordinates match the artwork's own 1280-unit square. Tests that compare two pictures also
 * show that the pose or scheme has an effect somewhere, so that equality elsewhere means
 * something.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Veltrin/mascot/Doz.h"
#include "Veltrin/mascot/DozArtwork.h"

namespace veltrin {
namespace {

QImage render(const DozArtwork& artwork) {
    QImage image(1280, 1280, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so it has to be cleared for the test of the
    // transparent corner.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    artwork.paint(painter, QSizeF(1280, 1280));
    return image;
}

QImage render(const DozPose& pose) {
    return render(DozArtwork{.pose = pose});
}

// Within two steps of eight bits: antialiasing and the gradient's dithering stay out.
void expectColour(const QImage& image, QPoint at, QColor expected) {
    auto found = image.pixelColor(at);
    EXPECT_NEAR(found.red(), expected.red(), 2) << at.x() << "," << at.y();
    EXPECT_NEAR(found.green(), expected.green(), 2) << at.x() << "," << at.y();
    EXPECT_NEAR(found.blue(), expected.blue(), 2) << at.x() << "," << at.y();
    EXPECT_EQ(found.alpha(), 255);
}

const QColor ink = QColor::fromRgbF(0.12f, 0.15f, 0.15f);
const QColor belly = QColor::fromRgbF(1.0f, 0.97f, 0.9f);
const QColor upperBeak = QColor::fromRgbF(0.97f, 0.43f, 0.07f);

TEST(DozArtwork, NeutralPoseColours) {
    auto image = render(DozPose{});
    struct Case {
        const char* name;
        QPoint at;
        QColor colour;
    } cases[] = {
        {"belly", {800, 850}, belly},       {"near eye", {665, 468}, ink},
        {"far eye", {900, 427}, ink},       {"upper beak", {850, 470}, upperBeak},
        {"body outline", {1058, 563}, ink}, {"near brow", {653, 436}, ink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectColour(image, c.at, c.colour);
    }
    // A corner far from the bird stays transparent, which shows that the artwork paints no
    // background.
    EXPECT_EQ(image.pixelColor(40, 40).alpha(), 0);
}

TEST(DozArtwork, OpenBeakUncoversTheMouth) {
    expectColour(render(DozPose{.beakOpen = 1}), {860, 478}, ink);
}

TEST(DozArtwork, ClosedEyesStayAThinLine) {
    // Twenty units above the centre of the near eye: ink while the eye is open, free once it is
    // closed. The centre itself stays ink, which is the remaining line.
    QPoint aboveCentre(665, 448);
    expectColour(render(DozPose{}), aboveCentre, ink);
    auto closed = render(DozPose{.eyeOpen = 0});
    EXPECT_NE(closed.pixelColor(aboveCentre), ink);
    expectColour(closed, {665, 468}, ink);
}

TEST(DozArtwork, DarkSchemeChangesOnlyTheLegs) {
    auto light = render(DozArtwork{});
    auto dark = render(DozArtwork{.colorScheme = DozColorScheme::dark});
    QRect legs(430, 1040, 380, 170);
    // Sampling each fourth pixel both ways gives 320 by 320 probes, and ASSERT stops at the first
    // difference instead of reporting thousands.
    for (int y = 0; y < light.height(); y += 4) {
        for (int x = 0; x < light.width(); x += 4) {
            if (!legs.contains(x, y)) {
                ASSERT_EQ(light.pixel(x, y), dark.pixel(x, y)) << x << "," << y;
            }
        }
    }
    // Both schemes are probed at one point inside the legs, since the loop above would also pass
    // if the scheme did nothing.
    expectColour(dark, {526, 1136}, QColor::fromRgbF(0.65f, 0.6f, 0.53f));
    expectColour(light, {526, 1136}, ink);
}

TEST(DozArtwork, FillsTheLargestSquareFromTheTopLeadingCorner) {
    struct Case {
        QSizeF available;
        double scale;
    } cases[] = {{{34, 34}, 34.0 / 1280}, {{50, 34}, 34.0 / 1280}, {{50, 50}, 50.0 / 1280}};
    for (const auto& c : cases) {
        auto layout = DozArtwork::layout(c.available);
        EXPECT_DOUBLE_EQ(layout.m11(), c.scale);
        EXPECT_DOUBLE_EQ(layout.m22(), c.scale);
        EXPECT_EQ(layout.map(QPointF(0, 0)), QPointF(0, 0));
    }
}

TEST(Doz, WholeBodyChannelsTurnAboutTheBottomCentre) {
    Doz still{.size = 50};
    EXPECT_TRUE(still.bodyTransform().isIdentity());
    // The expected offset equals -10 * 2.5 * 50 / 160 = -7.8125, so the motion scale multiplies
    // the shift.
    Doz hop{.size = 50, .pose = {.angle = 90, .y = -10}, .motionScale = 2.5};
    // The bottom centre stays put but for the offset; the top centre turns to the right.
    EXPECT_EQ(hop.bodyTransform().map(QPointF(25, 50)), QPointF(25, 50 - 7.8125));
    // The top centre lies 50 above the pivot at (25, 50). A clockwise quarter turn puts it 50 to
    // the right, at (75, 50), and the offset then lifts it to 42.1875.
    auto top = hop.bodyTransform().map(QPointF(25, 0));
    EXPECT_NEAR(top.x(), 75, 1e-9);
    EXPECT_NEAR(top.y(), 50 - 7.8125, 1e-9);
}

TEST(Doz, OriginalStyleWithoutThePictureDrawsTheNeutralArtwork) {
    auto draw = [](const Doz& doz) {
        QImage image(128, 128, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        doz.paint(painter);
        return image;
    };
    DozPose hop{.angle = 8, .y = -9, .leftWing = -45, .beakOpen = 0.4};
    auto original = draw(Doz{.size = 128, .pose = hop, .style = DozArtworkStyle::original});
    EXPECT_EQ(original, draw(Doz{.size = 128}));
    // The same pose does change the default style, so the equality above shows that the original
    // style ignores it.
    EXPECT_NE(original, draw(Doz{.size = 128, .pose = hop}));
}

}  // namespace
}  // namespace veltrin
