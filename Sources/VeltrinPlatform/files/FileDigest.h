#pragma once

#include <filesystem>
#include <string>

namespace veltrin {

// The SHA-256 digest of a file's whole content as 64 lower-case hexadecimal digits, read in
// pieces of at most 1 MiB; throws SystemError when it cannot be opened or read.
std::string fileSHA256Hex(const std::filesystem::path& file);

// The same for what remains to be read from an open descriptor; the descriptor stays open.
// Throws SystemError naming `name` when a read fails.
std::string descriptorSHA256Hex(int descriptor, const std::filesystem::path& name);

}  // namespace veltrin
