#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "VeltrinCore/mascot/FileOutcome.h"

namespace veltrin {

// The mascot's answer to a batch of work that has settled.
enum class DozReaction { celebrate, shrug, concern };

inline constexpr std::array allDozReactions{DozReaction::celebrate, DozReaction::shrug,
                                            DozReaction::concern};

// The reaction to a settled batch's outcomes, whatever their order or repetition: one problem
// outweighs any number of lighter copies, a lighter copy outweighs files already small, and a
// batch that was only cancelled (or has left the list) earns nothing.
std::optional<DozReaction> settledReaction(const std::vector<FileOutcome>& outcomes);

// What the mascot is doing. Two reactions are equal only with the same reaction and the same
// batch number, so the performance restarts for every new settle, even of an equal reaction.
class DozActivity {
  public:
    enum class Kind { reacting, resting, working };

    static DozActivity resting() { return DozActivity(Kind::resting, DozReaction::celebrate, 0); }
    static DozActivity working() { return DozActivity(Kind::working, DozReaction::celebrate, 0); }
    // `batch` is the tracker's settle count when the batch settled.
    static DozActivity reacting(DozReaction reaction, std::int64_t batch) {
        return DozActivity(Kind::reacting, reaction, batch);
    }

    Kind kind() const { return kind_; }
    // The reaction and batch number, only while reacting.
    std::optional<DozReaction> reaction() const;
    std::optional<std::int64_t> batch() const;

    bool operator==(const DozActivity&) const = default;

  private:
    DozActivity(Kind kind, DozReaction reaction, std::int64_t batch)
        : kind_(kind), reaction_(reaction), batch_(batch) {}

    Kind kind_;
    DozReaction reaction_;
    std::int64_t batch_;
};

}  // namespace veltrin
