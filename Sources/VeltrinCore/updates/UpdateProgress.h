#pragma once

#include <cstdint>
#include <string>

namespace veltrin {

// The progress of one one-click install: the download fills the bar to 0.85, extraction the
// rest. A value exists only while such an install runs; main thread only.
struct UpdateProgress {
    enum class Phase { downloading, extracting, installing };

    struct Event {
        enum class Kind { expectedLength, received, extracting, downloadStarted, installing };
        Kind kind;
        std::uint64_t bytes = 0;  // expectedLength: announced length; received: one chunk
        double extraction = 0;    // extracting: nominally 0 to 1

        static Event expectedLength(std::uint64_t n) { return {Kind::expectedLength, n, 0}; }
        static Event received(std::uint64_t n) { return {Kind::received, n, 0}; }
        static Event extracting(double x) { return {Kind::extracting, 0, x}; }
        static Event downloadStarted() { return {Kind::downloadStarted, 0, 0}; }
        static Event installing() { return {Kind::installing, 0, 0}; }
        bool operator==(const Event&) const = default;
    };

    static constexpr double downloadShare = 0.85;

    Phase phase = Phase::downloading;
    double fraction = 0;
    std::uint64_t expected = 0;  // 0 while the length is unknown
    std::uint64_t received = 0;

    std::string title() const;
    bool isIndeterminate() const;
    // Never moves the bar back within one download; only downloadStarted lowers it.
    void apply(const Event& event);
    bool operator==(const UpdateProgress&) const = default;

  private:
    void advance(double candidate);
};

}  // namespace veltrin
