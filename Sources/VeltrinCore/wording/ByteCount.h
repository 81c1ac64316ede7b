#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace veltrin {

// A byte count as the rows and the status line write it, in decimal units the way file
// managers show file sizes: "Zero KB", "1 byte", "999 bytes", "12 KB", "1.2 MB", "5 MB",
// "1.23 GB". Kilobytes show no decimals, megabytes one and larger units two, trailing zeros
// dropped; a value that rounds up to 1,000 of a unit is written in the next one. Locale-free.
std::string fileStyleBytes(std::int64_t bytes);

// Two byte counts side by side, each as fileStyleBytes writes it unless both would read alike
// while they differ: then both in the unit that shows them, with the fewest more decimals that
// tell them apart ("19.4 KB" and "20.2 KB", "18.61 KB" and "18.64 KB"), down to the byte.
std::pair<std::string, std::string> fileStyleBytesApart(std::int64_t first, std::int64_t second);

}  // namespace veltrin
