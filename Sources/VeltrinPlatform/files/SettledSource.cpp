/*
 * Reads a source's content and, when the first reading gives no verdict, polls until the file
 * stops changing and reads it again. The polling compares kind and identity only and so needs no
 * digest. One deadline, fixed before the first read, bounds the waiting across all rounds.
 */
#include "VeltrinPlatform/files/SettledSource.h"

#include <thread>

#include "VeltrinPlatform/files/SourceFacts.h"

namespace veltrin {

namespace {

constexpr auto lookPeriod = std::chrono::milliseconds(100);

// A missing or unreadable source ends the matter at once; a file without a digest moved during its
// read and does not settle.
bool settles(const SourceLook& read, const std::optional<std::string>& expected) {
    return read.kind != SourceLook::Kind::file ||
           (read.digest && (!expected || read.digest == expected));
}

bool awaitStillUntil(const std::filesystem::path& source, const Clock& clock, Clock::Duration still,
                     Clock::TimePoint deadline) {
    auto seen = SourceFacts::look(source);
    auto since = clock.now();
    while (clock.now() - since < still) {
        if (clock.now() >= deadline)
            return false;
        std::this_thread::sleep_for(lookPeriod);
        const auto now = SourceFacts::look(source);
        // Each change restarts the count: with 6 seconds of stillness asked and a change seen at
        // second 4, true comes no sooner than second 10.
        if (now.kind != seen.kind || now.identity != seen.identity) {
            seen = now;
            since = clock.now();
        }
    }
    return true;
}

}  // namespace

SourceLook SettledSource::content(const std::filesystem::path& source,
                                  const std::optional<std::string>& expected, const Clock& clock,
                                  Patience patience) {
    const auto deadline = clock.now() + patience.most;
    auto read = SourceFacts::content(source);
    while (!settles(read, expected)) {
        if (!awaitStillUntil(source, clock, patience.still, deadline))
            return SourceFacts::look(source);
        const auto before = SourceFacts::look(source);
        read = SourceFacts::content(source);
        // Held still and read whole in that stillness: whatever it holds now, it holds.
        if (read.digest && read.identity == before.identity)
            return read;
    }
    return read;
}

bool SettledSource::awaitStill(const std::filesystem::path& source, const Clock& clock,
                               Patience patience) {
    return awaitStillUntil(source, clock, patience.still, clock.now() + patience.most);
}

}  // namespace veltrin
