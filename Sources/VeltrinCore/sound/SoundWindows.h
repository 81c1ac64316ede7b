#pragma once

#include <cstdint>
#include <set>
#include <vector>

// Where a copy's sound is compared with its source's, in order along the copy's timeline: the
// stretches tile it end to end, none longer than `longest` so that a drift is seen before it
// grows, and one starts at every join (where either sound goes from one piece to another, an
// edit or a gap), so that each piece is seen on its own. No moment is left out. Counts in
// samples. Pure; one per comparison.
namespace veltrin {

class SoundWindows {
  public:
    struct Settings {
        std::int64_t longest = 0;   // the longest window, and the most between two starts
        std::int64_t shortest = 0;  // joins closer than this to a start share its window
    };

    struct Window {
        std::int64_t from = 0;
        std::int64_t to = 0;
        // The joins from its start to its end, both included, in order: a codec smears the sound
        // of a frame either side of each. The timeline's start is one: the sound starts there.
        std::vector<std::int64_t> joins;
        bool operator==(const Window&) const = default;
    };

    explicit SoundWindows(const Settings& settings) : settings_(settings) {}

    // A join at `at`. Joins before the next window's start are passed over; one must be added
    // before the window that would cover it is taken.
    void addJoin(std::int64_t at);

    // Where the next window starts.
    std::int64_t start() const { return start_; }
    // The next window: the first starts at 0, each runs to the next join or for the longest
    // window, whichever comes first, and the next starts where it ends. The joins it holds are
    // those added so far.
    Window next();

  private:
    Settings settings_;
    std::int64_t start_ = 0;
    bool startsAtJoin_ = true;
    std::set<std::int64_t> joins_;
};

}  // namespace veltrin
