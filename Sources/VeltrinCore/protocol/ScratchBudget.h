#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/domain/Alternative.h"
#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/WorkItem.h"

namespace veltrin {

// The bytes all scratch folders may hold together, and whether the next work item may start.
struct ScratchBudget {
    static constexpr std::int64_t standardLimit = 1'500'000'000;
    static constexpr const char* environmentKey = "VELTRIN_SCRATCH_LIMIT_BYTES";
    static constexpr const char* advice = "save finished copies to continue";
    static constexpr const char* waitingRow = "Waiting for room: save finished copies to continue";
    // Stored in an alternative refused for lack of room, and the key that recognises one:
    // compared as an exact string.
    static constexpr const char* notMadeYet =
        "Not made yet: no room until finished copies are saved. Click to try again.";

    struct Start {
        WorkItem item;
        bool operator==(const Start&) const = default;
    };
    struct WaitForSpace {
        UUID jobID;
        bool operator==(const WaitForSpace&) const = default;
    };
    struct NotMade {
        UUID jobID;
        Alternative alternative;
        bool operator==(const NotMade&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using Step = std::variant<Start, WaitForSpace, NotMade, Idle>;

    // Any limit below 2 becomes 1: a budget is never zero or negative.
    explicit ScratchBudget(std::int64_t limit) : limit_(limit < 2 ? 1 : limit) {}
    static ScratchBudget standard() { return ScratchBudget(standardLimit); }
    // The standard budget, lowered by a whole decimal value of `environmentKey` from 1 to
    // 1,499,999,999; any other value is ignored.
    static ScratchBudget from(const std::map<std::string, std::string>& environment);

    std::int64_t limit() const { return limit_; }
    // Two fifths of the limit: the room kept for the work item about to start.
    std::int64_t reserve() const { return limit_ / 5 * 2; }
    // With nothing held anything fits.
    bool fits(std::int64_t needed, std::int64_t held) const;
    // The decision for the next work item of `jobs` with `held` bytes in scratch now.
    Step next(const std::vector<Job>& jobs, std::int64_t held) const;

    bool operator==(const ScratchBudget&) const = default;

  private:
    std::int64_t limit_;
};

}  // namespace veltrin
