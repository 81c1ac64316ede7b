#pragma once

#include <optional>
#include <string>

namespace veltrin {

// The application details that may accompany feedback. Never a file or a file name: the only
// free text is the last error sentence reduced to a refusal or template form.
struct Diagnostics {
    std::string version;  // the display version
    std::string build;
    std::string system;  // the operating system's name and version, e.g. "Debian GNU/Linux 12"
    std::string model;   // the maker and model, empty when unknown; never a serial or machine id
    std::optional<std::string> lastError;  // filtered, at most 300 characters

    static constexpr std::size_t lastErrorLimit = 300;

    // Keeps a raw last error only in the privacy-safe form the error catalogue gives it.
    Diagnostics(std::string version, std::string build, std::string system, std::string model,
                const std::optional<std::string>& rawLastError);

    // "Veltrin <version> (<build>) · <system> · <model>", without the model when it is empty;
    // the last error is not part of it.
    std::string line() const;
    bool operator==(const Diagnostics&) const = default;
};

}  // namespace veltrin
