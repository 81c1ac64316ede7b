/*
 * Walks a nested exception from the outside in by rethrowing each link, and has errnoOf turn it
 * into a number or nothing. The walk ends at a link that wraps nothing, at one not derived from
 * std::exception, or at the depth limit. A null pointer gives an empty list.
 */
#include "VeltrinCore/base/ErrorCauses.h"

#include <system_error>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

std::optional<int> errnoOf(const std::exception& error) {
    if (const auto* system = dynamic_cast<const SystemError*>(&error))
        return system->code();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // Other categories number their errors in their own way, so their values would be misread
        // as errno.
        const auto& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category())
            return system->code().value();
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::optional<int>> errorCauses(std::exception_ptr error, std::size_t depth) {
    std::vector<std::optional<int>> causes;
    while (error && causes.size() < depth) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& link) {
            causes.push_back(errnoOf(link));
            const auto* nested = dynamic_cast<const std::nested_exception*>(&link);
            // Reassigning `error` is fine here: the exception being handled lives until the
            // handler ends.
            error = nested ? nested->nested_ptr() : nullptr;
        } catch (...) {
            causes.push_back(std::nullopt);
            error = nullptr;
        }
    }
    return causes;
}

}  // namespace veltrin
