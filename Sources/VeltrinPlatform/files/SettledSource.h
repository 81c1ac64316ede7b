#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/domain/SourceCheck.h"

namespace veltrin {

// An original's content once it has held still. A file caught while it is written in place (a
// sync client or a restore writes it again, often with its own bytes, and may pause on the way)
// shows a size, times or content that are no verdict on what it will hold: it is read again
// once its identity has stayed the same for a while.
struct SettledSource {
    struct Patience {
        Clock::Duration still;  // how long the file must hold still before it is read again
        Clock::Duration most;   // how long in all to wait for that
    };
    // A sync client or a restore may pause for a few seconds on the way and still be one
    // write, and a file written for a minute on end is being changed, not restored.
    static constexpr Patience ordinary{std::chrono::seconds(6), std::chrono::seconds(60)};

    // What is at `source`, with the digest of its whole content: at once when a first read
    // finds it held still with the content `expected` (or with any, when nothing is expected);
    // otherwise once it has held still for `patience.still`, read again. A file that never holds
    // still within `patience.most` is found as the last look saw it, without a digest. Blocks
    // for as long as that takes: the worker's own thread, never one that must stay responsive.
    static SourceLook content(const std::filesystem::path& source,
                              const std::optional<std::string>& expected, const Clock& clock,
                              Patience patience = ordinary);

    // Waits until `source` has shown the same identity (no write, no move) for
    // `patience.still`; false when `patience.most` passes first.
    static bool awaitStill(const std::filesystem::path& source, const Clock& clock,
                           Patience patience = ordinary);
};

}  // namespace veltrin
