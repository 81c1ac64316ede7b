#include "VeltrinCore/pdf/BoundedJSON.h"

namespace veltrin {

namespace {

struct TooDeep {};

}  // namespace

std::optional<nlohmann::json> parseBoundedJSON(std::string_view text, int maxDepth) {
    using Event = nlohmann::json::parse_event_t;
    // The parser reports the number of containers already open when a new one starts.
    auto guard = [maxDepth](int open, Event event, nlohmann::json&) {
        if ((event == Event::object_start || event == Event::array_start) && open >= maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        auto parsed = nlohmann::json::parse(text, guard, false);
        if (parsed.is_discarded())
            return std::nullopt;
        return parsed;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

}  // namespace veltrin
