#pragma once

#include <optional>
#include <vector>

#include "VeltrinCore/base/UUID.h"

// Where keyboard focus goes among the rows of the list. Pure; the window keeps the focused
// identifier and asks these after every change of the list and every arrow key.
namespace veltrin::RowFocus {

// After the list changed from `before` to `after`: the focus stays while its row stays; a
// focused row that went hands the focus to the row now at its old index, or the last row,
// or to none when the list is empty. A focus that was in neither list stays as it is.
std::optional<UUID> afterChange(const std::optional<UUID>& focused, const std::vector<UUID>& before,
                                const std::vector<UUID>& after);
// An arrow key: `offset` rows down (negative: up), held within the list; without a focused
// row that is listed, the first row. An empty list keeps the focus as it is.
std::optional<UUID> moved(const std::vector<UUID>& ids, const std::optional<UUID>& focused,
                          int offset);

}  // namespace veltrin::RowFocus
