#include <gtest/gtest.h>

#include <vector>

#include "VeltrinCore/sound/SoundWindows.h"

namespace veltrin {
namespace {

using Window = SoundWindows::Window;

// Windows of 50 samples at the most tile the timeline end to end, a new one from every join;
// joins closer than 10 to a start share its window. Each holds the joins at its start (the
// timeline's start among them), within it and at its end.
TEST(SoundWindows, TileTheTimelineAndStartAtEveryJoin) {
    SoundWindows windows({50, 10});
    windows.addJoin(35);
    windows.addJoin(30);
    windows.addJoin(-5);
    std::vector<Window> taken{windows.next(), windows.next()};
    windows.addJoin(120);
    windows.addJoin(260);
    windows.addJoin(70);  // before the next window's start: passed over
    for (int i = 0; i < 5; ++i)
        taken.push_back(windows.next());
    EXPECT_EQ(taken, (std::vector<Window>{{0, 30, {0, 30}},
                                          {30, 80, {30, 35}},
                                          {80, 120, {120}},
                                          {120, 170, {120}},
                                          {170, 220, {}},
                                          {220, 260, {260}},
                                          {260, 310, {260}}}));
    EXPECT_EQ(windows.start(), 310);
}

}  // namespace
}  // namespace veltrin
