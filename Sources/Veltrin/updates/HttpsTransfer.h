#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrin {

// Where the transfers may go and for how long. TLS peers and names are always verified; only
// HTTPS is spoken, also after a redirect.
struct HttpsOptions {
    std::optional<std::filesystem::path> certificateAuthorities;  // none: the system's
    long timeoutSeconds = 30;                                     // a whole fetch or post
    long stallSeconds = 30;        // a download that moves no byte for this long fails
    bool followsRedirects = true;  // to HTTPS addresses only
};

// One blocking HTTPS exchange over libcurl, to be run off the main thread. Thread-safe: each
// call has its own handle.
class HttpsTransfer {
  public:
    explicit HttpsTransfer(HttpsOptions options) : options_(std::move(options)) {}

    // The body of a 2xx answer of at most `limit` bytes. Throws VeltrinError otherwise.
    std::string fetch(const std::string& url, std::size_t limit) const;

    // Called with the announced length (0 when unknown) before the first chunk, then with
    // each chunk's length.
    using Received = std::function<void(std::uint64_t announced, std::uint64_t chunk)>;
    // Streams a 2xx answer of at most `limit` bytes into the open descriptor. Throws
    // VeltrinError on any failure; what was written is then the caller's to remove.
    void download(const std::string& url, int descriptor, std::uint64_t limit,
                  const Received& received) const;

    // The HTTP status of a POST, or none when no answer came. The answer's body is not read.
    std::optional<long> post(const std::string& url, const std::string& body,
                             const std::vector<std::string>& headers) const;

  private:
    HttpsOptions options_;
};

}  // namespace veltrin
