#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// Removes the text encodings (ASCII85, ASCIIHex) that may wrap a JPEG image stream inside a
// PDF, so the JPEG bytes themselves can be read. Pure; safe from any thread.
namespace veltrin::PDFStreamWrappers {

// "/ASCII85Decode", "/A85", "/ASCIIHexDecode", "/AHx".
const std::set<std::string>& supported();

// The data with the filters applied in the order given (the order of a /Filter array); the
// data unchanged for no filters; nothing for any other filter name or data a decoder cannot
// read. White space (00, 09, 0A, 0C, 0D, 20) is skipped by both decoders.
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> data,
                                                const std::vector<std::string>& filters);

}  // namespace veltrin::PDFStreamWrappers
