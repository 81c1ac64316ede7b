#pragma once

#include <exception>
#include <optional>
#include <vector>

namespace veltrin {

// The chain of causes of an error, outermost first: the error itself, then each error it
// wraps (std::throw_with_nested), at most `depth` links. Each link is the errno value it
// carries — a SystemError, or a std::system_error of the generic or system category such as
// a std::filesystem::filesystem_error — or nothing for an error that carries none.
std::vector<std::optional<int>> errorCauses(std::exception_ptr error, std::size_t depth = 8);

}  // namespace veltrin
