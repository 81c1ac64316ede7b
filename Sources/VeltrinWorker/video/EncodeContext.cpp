#include "VeltrinWorker/video/EncodeContext.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace veltrin {

EncodeContext EncodeContext::fromSettings(std::filesystem::path scratch, RunState& runState,
                                          std::ostream& log, const Clock& clock,
                                          const WorkerSettings& settings) {
    const auto& stall = settings.x264StallSeconds;
    return {std::move(scratch),
            runState,
            log,
            clock,
            secondsFrom(stall ? stall->c_str() : nullptr),
            settings.videoTestMuxFail};
}

std::optional<double> EncodeContext::secondsFrom(const char* value) {
    if (value == nullptr)
        return std::nullopt;
    const char* end = value + std::strlen(value);
    double seconds = 0;
    auto [stop, error] = std::from_chars(value, end, seconds, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

}  // namespace veltrin
