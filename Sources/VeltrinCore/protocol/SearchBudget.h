#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

// The time ledger of one quality search: how long its probes took and what one more probe, plus
// the work due after the search, is expected to cost. A search starts another probe only while
// the job's elapsed seconds plus `demand()` stay within the worker's time budget; the ledger
// itself only keeps the numbers.
class SearchBudget {
  public:
    // Maps the first probe's seconds to the seconds set aside for the work after the search.
    using Reserve = std::function<double(double)>;

    // Records one finished probe. `reserve` is called at the first recorded probe only.
    void record(double seconds, const Reserve& reserve);

    // 1.5 × the slowest probe plus the reserve (0 while none is fixed).
    double demand() const;
    double encodeBound() const { return slowest_; }

    const std::optional<double>& reserved() const { return reserved_; }
    double slowest() const { return slowest_; }
    double last() const { return last_; }

    // A candidate as its encoded size and its quality setting.
    struct Candidate {
        std::int64_t bytes;
        int quality;
    };
    // Whether `first` ranks before `second`: fewer bytes, and at equal size the lower quality.
    static bool isSmallerCandidate(Candidate first, Candidate second);

    // Seconds charged for a lossless jpegtran pass: the measurement when there is one.
    static double jpegtranPassSeconds(double encodeSeconds, std::optional<double> measured);

    static constexpr std::string_view ranOutOfTime =
        "Original kept · ran out of time to check a smaller copy";
    // How the sentence of a codec search that ran out of time before a copy met the quality
    // limit begins; the codec's name after its article ("an AVIF") and the limit follow.
    static constexpr std::string_view timeRanOutBefore = "Original kept · time ran out before ";

    bool operator==(const SearchBudget&) const = default;

  private:
    std::optional<double> reserved_;
    double slowest_ = 0;
    double last_ = 0;
};

// The worth-publishing threshold: the least saving for which a smaller copy is handed back
// instead of reporting the original as kept.
namespace ReadySaving {

// One byte of saving is required per 100 bytes of original.
inline constexpr std::int64_t originalBytesPerRequiredByte = 100;
// The smallest saving ever accepted.
inline constexpr std::int64_t minimumBytes = 256;

// The larger of 256 bytes and one hundredth of the original, rounded up.
std::int64_t requiredBytes(std::int64_t originalBytes);
// A copy no judge checked must save as much as a judged one.
std::int64_t requiredUnjudgedBytes(std::int64_t originalBytes);
// False for an empty original or result and for a result not smaller than the original.
bool isWorthPublishing(std::int64_t originalBytes, std::int64_t resultBytes, bool judged);

}  // namespace ReadySaving

// The texts of a HEIC copy re-encoded by x265 through libheif, which no judge checked.
namespace HEICRecompression {

inline constexpr std::string_view published = PlatformWording::heicRecompressed;
inline constexpr std::string_view picked = PlatformWording::heicResavedPicked;

}  // namespace HEICRecompression

}  // namespace veltrin
