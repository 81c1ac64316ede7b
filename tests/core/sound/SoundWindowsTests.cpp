#include <gtest/gtest.h>

#include <vector>

#include "VeltrinCore/sound/SoundWindows.h"

namespace veltrin {
namespace {

using Window = SoundWindows::Window;

// A window from every join and every 100 samples between them, of 50 at the most; joins
// closer than 10 to a start share its window.
TEST(SoundWindows, StartAtEveryJoinAndAtLeastEverySpacing) {
    SoundWindows windows({100, 50, 10});
    windows.addJoin(35);
    windows.addJoin(30);
    windows.addJoin(-5);
    std::vector<Window> taken{windows.next(), windows.next()};
    windows.addJoin(120);
    windows.addJoin(260);
    windows.addJoin(90);  // before the next window's start: passed over
    for (int i = 0; i < 5; ++i)
        taken.push_back(windows.next());
    EXPECT_EQ(taken,
              (std::vector<Window>{
                  {0, 30}, {30, 80}, {100, 120}, {120, 170}, {200, 250}, {260, 300}, {300, 350}}));
    EXPECT_EQ(windows.start(), 400);
}

}  // namespace
}  // namespace veltrin
