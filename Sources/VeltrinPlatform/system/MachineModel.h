#pragma once

#include <filesystem>
#include <string>

namespace veltrin {

// Where Linux gives the firmware's description of the computer, one value a file.
inline const std::filesystem::path firmwareTables = "/sys/devices/virtual/dmi/id";

// The computer's maker and model as the firmware tables in `tables` name them ("sys_vendor",
// "product_name"), such as "Dell Inc. XPS 13 9310"; the maker only once when the model already
// starts with it. A value the maker left as a placeholder ("To Be Filled By O.E.M.", "Default
// string", …) counts as none. Empty when neither is named or readable; never a serial number or
// a machine identifier. Never fails.
std::string machineModel(const std::filesystem::path& tables = firmwareTables);

}  // namespace veltrin
