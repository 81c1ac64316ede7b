#include <gtest/gtest.h>

#include "VeltrinCore/queue/rows/MarkContrast.h"
#include "VeltrinCore/queue/rows/TextContrast.h"

namespace veltrin {
namespace {

using VeltrinBrand::Colour;

Colour rgb(int red, int green, int blue) {
    return {red / 255.0, green / 255.0, blue / 255.0};
}

double sum(const Colour& colour) {
    return colour.red + colour.green + colour.blue;
}

const Colour white = rgb(255, 255, 255);
const Colour black = rgb(0, 0, 0);

// A mark that stands out already keeps its colour; any other moves toward white among dark
// colours and toward black among light ones, just far enough to stand out from them all.
TEST(MarkContrast, AMarkMovesJustFarEnoughToStandOut) {
    const struct {
        const char* name;
        Colour start;
        std::vector<Colour> beside;
        int moves;  // -1 darker, 0 kept, 1 lighter
    } cases[] = {
        {"Fusion's highlight on its light window",
         rgb(0x30, 0x8c, 0xc6),
         {rgb(0xef, 0xef, 0xef)},
         0},
        {"a yellow highlight on black", rgb(0xff, 0xff, 0), {black}, 0},
        {"qt6ct's darker highlight on its window",
         rgb(0x12, 0x60, 0x8a),
         {rgb(0x22, 0x20, 0x20)},
         1},
        {"the same on its lists and buttons too",
         rgb(0x12, 0x60, 0x8a),
         {rgb(0x22, 0x20, 0x20), rgb(0x3d, 0x3d, 0x3d), rgb(0x42, 0x42, 0x45)},
         1},
        {"a pale accent on white", rgb(0x7c, 0x9a, 0xe0), {white, rgb(0xe9, 0xee, 0xf9)}, -1},
        {"a yellow highlight on white", rgb(0xff, 0xff, 0), {white}, -1},
    };
    const auto aim = MarkContrast::minimum + TextContrast::roundingMargin;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = MarkContrast::standingOut(c.start, c.beside);
        EXPECT_GE(MarkContrast::least(made, c.beside), aim);
        if (c.moves == 0) {
            EXPECT_EQ(made, c.start);
            continue;
        }
        EXPECT_EQ(sum(made) > sum(c.start), c.moves > 0);
        EXPECT_LT(MarkContrast::least(made, c.beside), aim + 0.2) << "no further than needed";
    }
}

// Beside colours both light and dark no colour stands out from all: the mark takes the one that
// stands out most from the colour it stands out from least.
TEST(MarkContrast, BesideLightAndDarkAlikeTheMarkDoesWhatItCan) {
    const Colour accent = rgb(0x24, 0x57, 0xcc);
    const std::vector<Colour> beside{white, black, rgb(0x76, 0x76, 0x76)};
    const auto made = MarkContrast::standingOut(accent, beside);
    EXPECT_GT(MarkContrast::least(made, beside), MarkContrast::least(accent, beside));
    for (const auto& other : {white, black, accent})
        EXPECT_GE(MarkContrast::least(made, beside), MarkContrast::least(other, beside));
}

TEST(MarkContrast, AMarkWithNothingBesideItIsKeptOpaque) {
    EXPECT_EQ(MarkContrast::standingOut({0.2, 0.4, 0.6, 0.5}, {}), (Colour{0.2, 0.4, 0.6}));
}

}  // namespace
}  // namespace veltrin
