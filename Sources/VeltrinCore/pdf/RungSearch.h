#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrin::PDFImageRules {

// The outcome of one probed rung of an image's ladder.
enum class Verdict {
    passes,    // the encoded rung met both judges' limits
    fails,     // it did not, or could not be judged while time remained
    tooLarge,  // it was not smaller than the image's stored stream, so it was not judged
    stopped,   // this image's search ends now (encoding failed, time or space ran out)
};

// Which rung of one image's ladder to encode next and which one it ends with. The top rung is
// probed first; while top rungs come out too large the search walks down one rung at a time;
// the first judged rung gates it, after which it bisects between the highest rung known not to
// serve and the lowest known to pass. A plain value owned by one ladder item; no locking.
class RungSearch {
  public:
    explicit RungSearch(std::int64_t rungs) : count_(rungs), high_(rungs), cap_(rungs) {}

    // The rung to encode next, or nothing when this image's search is over.
    std::optional<std::int64_t> next() const;
    // The verdict for the rung `next` names now; ignored once the search is over or stopped.
    void record(Verdict verdict);
    // The rung the image ends with: the lowest known to pass, or nothing.
    std::optional<std::int64_t> chosen() const;

    std::int64_t count() const { return count_; }
    bool stopped() const { return stopped_; }
    const std::vector<std::int64_t>& probes() const { return probes_; }
    bool operator==(const RungSearch&) const = default;

  private:
    std::int64_t count_;
    std::int64_t low_ = -1;  // highest rung known not to serve
    std::int64_t high_;      // lowest rung known to pass; count_ when none
    std::int64_t cap_;       // one above the highest rung still worth encoding before gating
    bool gated_ = false;     // a rung has been judged; bisection has begun
    bool stopped_ = false;
    std::vector<std::int64_t> probes_;  // the rungs recorded, in order
};

}  // namespace veltrin::PDFImageRules
