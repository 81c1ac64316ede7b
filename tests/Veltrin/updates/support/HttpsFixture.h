#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

namespace veltrin::test {

// A loopback HTTPS server with its own self-signed certificate for 127.0.0.1, serving a
// folder the test fills. It stops with the fixture (or by itself after five minutes).
class HttpsFixture {
  public:
    HttpsFixture();
    ~HttpsFixture();

    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    std::filesystem::path certificate() const;
    std::filesystem::path folder() const;
    // Writes a file the server then serves or reads as a setting.
    void put(const std::string& name, const std::string& bytes) const;
    // What the server kept of the last POST, or the empty text.
    std::string read(const std::string& name) const;

  private:
    QTemporaryDir folder_;
    QProcess server_;
    int port_ = 0;
};

}  // namespace veltrin::test
