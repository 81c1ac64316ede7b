#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeltrinCore/updates/Diagnostics.h"

namespace veltrin {

// The application details offered with feedback, read from this machine.
namespace SystemDetails {

// "<NAME> <VERSION_ID>" of an os-release text (quotes removed), e.g. "Debian GNU/Linux 12";
// "Linux" when it names nothing.
std::string systemName(std::string_view osRelease);

// The details of the running system: its os-release name and version, and the computer's
// maker and model from the firmware tables (never a serial number or machine identifier), empty
// when the firmware names none. A missing system name reads "Linux"; never fails.
Diagnostics diagnostics(const std::string& version, const std::string& build,
                        const std::optional<std::string>& rawLastError);

}  // namespace SystemDetails
}  // namespace veltrin
