/*
 * Defines the texts of the error types: fixed sentences for cancellation and decoding, and a
 * system error's "action path: reason", built once so that `what` only returns it.
 */
#include "VeltrinCore/base/VeltrinError.h"

#include <cstring>

namespace veltrin {

const char* CancellationError::what() const noexcept {
    return "The operation was cancelled.";
}

SystemError::SystemError(int code, const std::string& action, const std::string& path)
    : code_(code), description_(action + " " + path + ": " + std::strerror(code)) {}

DecodingError::DecodingError(std::string detail) : detail_(std::move(detail)) {}

const char* DecodingError::what() const noexcept {
    return "The data couldn’t be read because it isn’t in the correct format.";
}

}  // namespace veltrin
