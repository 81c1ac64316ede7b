/*
 * Runs a Python HTTPS server as a child process for the life of the fixture. The constructor makes
 * the folders and the certificate, starts the server and learns its port from the first line it
 * prints; url then builds addresses from that port. Tests and server exchange files through the
 * served folder, using put and read.
 */
#include "HttpsFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace veltrin::test {

namespace {

// Returns void because the ASSERT macros need it; a failed one leaves only this helper, and the
// constructor carries on.
void makeCertificate(const QString& folder) {
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
}

}  // namespace

HttpsFixture::HttpsFixture() {
    const auto tls = folder_.filePath("tls");
    const auto served = folder_.filePath("served");
    std::filesystem::create_directories(tls.toStdString());
    std::filesystem::create_directories(served.toStdString());
    makeCertificate(tls);
    server_.start("python3",
                  {VELTRIN_TEST_SOURCE_DIR "/tests/Veltrin/updates/support/https_fixture.py",
                   served, tls + "/cert.pem", tls + "/key.pem"});
    EXPECT_TRUE(server_.waitForReadyRead(30000)) << server_.readAllStandardError().toStdString();
    // Text that is not a number gives 0, which the check below reports.
    port_ = server_.readLine().trimmed().toInt();
    EXPECT_GT(port_, 0);
}

HttpsFixture::~HttpsFixture() {
    // Closing the server's standard input asks it to stop. If it is still running after five
    // seconds it is killed, and the last wait collects the process before its QProcess is
    // destroyed.
    server_.closeWriteChannel();
    if (!server_.waitForFinished(5000))
        server_.kill();
    server_.waitForFinished(5000);
}

std::string HttpsFixture::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::filesystem::path HttpsFixture::certificate() const {
    return folder_.filePath("tls/cert.pem").toStdString();
}

std::filesystem::path HttpsFixture::folder() const {
    return folder_.filePath("served").toStdString();
}

void HttpsFixture::put(const std::string& name, const std::string& bytes) const {
    const auto path = folder() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string HttpsFixture::read(const std::string& name) const {
    // A file that cannot be opened yields the empty text, not an error.
    std::ifstream file(folder() / name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace veltrin::test
