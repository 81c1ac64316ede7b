#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace veltrin {

// The number of pages of a PDF, read by qpdf from its cross-reference and page tree without
// loading any content (0 for a document without pages). Nothing for a file qpdf cannot open:
// damaged beyond repair, locked with a password, or no PDF. Safe from any thread.
std::optional<std::int64_t> pdfPageCount(const std::filesystem::path& path);

}  // namespace veltrin
