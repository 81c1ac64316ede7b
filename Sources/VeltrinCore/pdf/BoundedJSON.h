#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veltrin {

// Parses a JSON text whose arrays and objects nest at most `maxDepth` deep (the outermost
// container is at depth 1), refusing deeper nesting while it reads, before the deep part is
// built. Nothing for text that is not JSON or nests deeper. Pure; safe from any thread.
std::optional<nlohmann::json> parseBoundedJSON(std::string_view text, int maxDepth);

}  // namespace veltrin
