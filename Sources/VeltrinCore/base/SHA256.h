#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace veltrin {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// A SHA-256 digest of bytes given in pieces, for content too large to hold at once (the
// platform's fileSHA256Hex reads files through it). One owner; not safe from several threads.
class SHA256Digest {
  public:
    SHA256Digest();
    ~SHA256Digest();
    SHA256Digest(const SHA256Digest&) = delete;
    SHA256Digest& operator=(const SHA256Digest&) = delete;

    void add(std::span<const std::uint8_t> bytes);
    // The digest of every piece added, as sha256Hex writes it; call once, after the last add.
    std::string hex();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace veltrin
