#include "VeltrinWorker/video/EncodeContext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace veltrin {

namespace {

std::optional<std::string> testMuxFailFromEnvironment() {
#ifdef VELTRIN_TEST_HOOKS
    if (const char* value = std::getenv("VELTRIN_VIDEO_TEST_MUX_FAIL"))
        return std::string(value);
#endif
    return std::nullopt;
}

}  // namespace

EncodeContext EncodeContext::fromEnvironment(std::filesystem::path scratch, RunState& runState,
                                             std::ostream& log) {
    return {std::move(scratch), runState, log,
            secondsFrom(std::getenv("VELTRIN_X264_STALL_SECONDS")), testMuxFailFromEnvironment()};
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
