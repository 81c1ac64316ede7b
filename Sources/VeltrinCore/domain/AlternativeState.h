#pragma once

#include <optional>
#include <string>
#include <variant>

#include "VeltrinCore/domain/Candidate.h"

namespace veltrin {

// The state of a requested alternative: done with its copy, failed with the sentence shown to
// the user, queued or running.
class AlternativeState {
  public:
    struct Queued {
        bool operator==(const Queued&) const = default;
    };
    struct Running {
        // How far the run is, 0 to 1, when the engine has an idea: the worker's report or the
        // elapsed share of the expected seconds.
        std::optional<double> progress;
        bool operator==(const Running&) const = default;
    };
    struct Failed {
        std::string sentence;
        // The worker's mark that the run's time ran out before a copy could be judged, whatever
        // its sentence says: it tells nothing of whether a smaller copy exists.
        bool timeRanOut = false;
        bool operator==(const Failed&) const = default;
    };
    using Case = std::variant<Candidate, Failed, Queued, Running>;

    static AlternativeState done(Candidate candidate) {
        return AlternativeState(std::move(candidate));
    }
    static AlternativeState failed(std::string sentence, bool timeRanOut = false) {
        return AlternativeState(Failed{std::move(sentence), timeRanOut});
    }
    static AlternativeState queued() { return AlternativeState(Queued{}); }
    static AlternativeState running(std::optional<double> progress = std::nullopt) {
        return AlternativeState(Running{progress});
    }

    const Case& value() const { return value_; }
    bool isPending() const;
    bool isRunning() const { return std::holds_alternative<Running>(value_); }
    // The copy of a done alternative.
    std::optional<Candidate> candidate() const;
    // Whether a failure may be tried again: one refused for lack of scratch room or ended
    // with the transient fallback sentence (both compared exactly).
    bool isRetryable() const;
    // Whether the user may request the alternative now: never requested, or retryable.
    static bool mayRequest(const std::optional<AlternativeState>& state);

    bool operator==(const AlternativeState&) const = default;

  private:
    explicit AlternativeState(Case value) : value_(std::move(value)) {}
    Case value_;
};

}  // namespace veltrin
