#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// How a worker run ended; the application maps each case onto the job state of the same name.
enum class Outcome { ready, unchanged, skipped, failed };

// How a PNG copy was made.
enum class PNGRoute { palette, posterized, lossless };

std::string_view rawValue(Outcome outcome);
std::string_view rawValue(PNGRoute route);
std::optional<Outcome> outcomeFromRawValue(std::string_view raw);
std::optional<PNGRoute> pngRouteFromRawValue(std::string_view raw);
inline bool isLossy(PNGRoute route) {
    return route != PNGRoute::lossless;
}

// "result.json": what the worker answers for one run.
struct WorkerResult {
    std::int64_t version = 1;
    Outcome outcome = Outcome::skipped;
    std::string message;
    std::int64_t originalBytes = 0;
    std::int64_t resultBytes = 0;
    std::optional<std::string> artifact;  // "result.<ext>" inside the scratch folder
    std::optional<PNGRoute> pngRoute;
    std::optional<bool> sharingCopy;
    std::optional<bool> grayscale;
    // The job's own time budget stopped one of its steps and the original is kept for it
    // (outcome unchanged): nothing says whether a smaller copy exists. The one fact the
    // application decides a time-out by, never the message's words. Written only when true, so
    // a result without it, an older worker's too, reads as one whose time did not run out.
    bool timeRanOut = false;
    // The SHA-256 of the original's content as the run read it (64 lower-case hexadecimal
    // digits), by which the application knows the original again once its times or inode
    // moved. An older worker writes none; the application then takes it itself when it can.
    std::optional<std::string> sourceDigest;

    WorkerResult() = default;
    WorkerResult(Outcome outcome, std::string message, std::int64_t originalBytes,
                 std::int64_t resultBytes, std::optional<std::string> artifact = std::nullopt,
                 std::optional<PNGRoute> pngRoute = std::nullopt,
                 std::optional<bool> sharingCopy = std::nullopt,
                 std::optional<bool> grayscale = std::nullopt);

    // The result of a job that failed inside the worker: its sentence and zero sizes.
    static WorkerResult skipped(std::string sentence);

    // Compact JSON; absent optionals are left out.
    std::string encoded() const;
    // Throws DecodingError when a required key is missing, a value has the wrong type or an
    // enumeration value is unknown.
    static WorkerResult decoded(const std::string& json);

    bool operator==(const WorkerResult&) const = default;
};

}  // namespace veltrin
