#pragma once

#include <cstdint>
#include <string>

namespace veltrin {

// A byte count as the rows and the status line write it, in decimal units the way file
// managers show file sizes: "Zero KB", "1 byte", "999 bytes", "12 KB", "1.2 MB", "5 MB",
// "1.23 GB". Kilobytes show no decimals, megabytes one and larger units two, trailing zeros
// dropped; a value that rounds up to 1,000 of a unit is written in the next one. Locale-free.
std::string fileStyleBytes(std::int64_t bytes);

}  // namespace veltrin
