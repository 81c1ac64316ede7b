#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <vector>

namespace veltrin {

// Files that reach the application from outside the window may arrive twice in a moment (a
// launch's arguments and the same files handed over by a second launch); the second arrival
// within two seconds is dropped, and later the engine's admission decides. Bounded: entries
// older than the window are forgotten, and at most `capacity` are kept, the oldest going first.
// Times are seconds on any monotonic clock. Pure.
class RecentArrivals {
  public:
    static constexpr double window = 2;
    static constexpr std::size_t capacity = 4096;

    // The files not handed on less than `window` seconds before `now`, in order, each once;
    // they are remembered as handed on at `now`.
    std::vector<std::filesystem::path> accept(const std::vector<std::filesystem::path>& files,
                                              double now);
    std::size_t size() const { return handedOn_.size(); }

  private:
    void forgetBefore(double moment);

    std::map<std::filesystem::path, double> handedOn_;
};

}  // namespace veltrin
