/*
 * Makes the material an update test needs: a gzipped tar of a release, an existing install to
 * update, the appcast that announces the archive, and a key pair to sign with. A test would
 * typically pack releaseEntries with tarGz, sign the bytes it wants with SigningKey and hand
 * archive and signature to appcast. The appcast and the release statement both take length and
 * SHA-256 from the same archive bytes, so they agree when given the same archive.
 */
#include "UpdateArchives.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/updates/ReleaseStatement.h"

namespace veltrin::test {

namespace {

// The encoded length counts the terminating zero: 32 bytes give 45, of which 44 characters remain
// after the resize.
std::string base64(const unsigned char* bytes, std::size_t length) {
    std::string text(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

std::string sha256Of(const std::string& bytes) {
    return sha256Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// For a link, contents holds the target and no data follows the header. Only a regular file
// declares a size, which has to be set before the header is written because tar stores it there.
void writeEntry(archive* writer, const ArchiveEntry& wanted) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    archive_entry_set_pathname(entry.get(), wanted.name.c_str());
    archive_entry_set_perm(entry.get(), wanted.mode);
    if (wanted.kind == ArchiveEntry::Kind::folder) {
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
    } else if (wanted.kind == ArchiveEntry::Kind::link) {
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), wanted.contents.c_str());
    } else {
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), la_int64_t(wanted.contents.size()));
    }
    archive_write_header(writer, entry.get());
    if (wanted.kind == ArchiveEntry::Kind::file)
        archive_write_data(writer, wanted.contents.data(), wanted.contents.size());
}

}  // namespace

std::string tarGz(const std::vector<ArchiveEntry>& entries) {
    // The archive is written into this fixed buffer of 1 MiB (1,048,576 bytes), so the packed
    // result has to fit in it.
    std::string buffer(1 << 20, '\0');
    size_t used = 0;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   &archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error("cannot open the archive writer");
    for (const auto& entry : entries)
        writeEntry(writer.get(), entry);
    // Closing flushes what the gzip filter still holds and settles the final value of used;
    // cutting the buffer before this would lose the end of the archive.
    archive_write_close(writer.get());
    buffer.resize(used);
    return buffer;
}

std::vector<ArchiveEntry> releaseEntries(const std::string& version) {
    return {
        {"Veltrin", "#!/bin/sh\necho " + version + "\n", ArchiveEntry::Kind::file, 0755},
        {"Helpers", "", ArchiveEntry::Kind::folder, 0755},
        {"Helpers/VeltrinWorker", "worker", ArchiveEntry::Kind::file, 0755},
        {"Resources/WhatsNew.json", "[]", ArchiveEntry::Kind::file, 0644},
        {"Helpers/worker-link", "VeltrinWorker", ArchiveEntry::Kind::link, 0777},
    };
}

// Lays out version 1.0 with a current link beside it. The link target is relative, so it resolves
// inside base wherever that folder is.
void makeInstall(const std::filesystem::path& base) {
    std::filesystem::create_directories(base / "1.0");
    std::ofstream(base / "1.0" / "Veltrin") << "old";
    std::filesystem::permissions(base / "1.0" / "Veltrin", std::filesystem::perms(0755));
    std::filesystem::create_directory_symlink("1.0", base / "current");
}

// The signature is placed as given and not checked against the archive, so a test can also
// announce a wrong one. The url and version go into the XML unescaped and must hold no markup
// characters. The description is escaped, so a parser reads it back as text with literal b tags.
std::string appcast(const std::string& url, const std::string& archive,
                    const std::string& signature, long long build, const std::string& version) {
    return R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:veltrin="https://quorbit.com/xml/veltrin-appcast"><channel>
<item><title>Veltrin )" +
           version + R"(</title><veltrin:build>)" + std::to_string(build) +
           R"(</veltrin:build><veltrin:displayVersion>)" + version +
           R"(</veltrin:displayVersion><description>Faster &lt;b&gt;PDFs&lt;/b&gt;.</description>
<enclosure url=")" +
           url + R"(" length=")" + std::to_string(archive.size()) +
           R"(" type="application/gzip" veltrin:sha256=")" + sha256Of(archive) +
           R"(" veltrin:edSignature=")" + signature + R"("/></item>
</channel></rss>)";
}

std::string releaseStatement(const std::string& archive, long long build,
                             const std::string& version) {
    return ReleaseStatement{build, version, archive.size(), sha256Of(archive)}.text();
}

SigningKey::SigningKey() {
    // A negative result is the only failure; libsodium returns 1 when it was already started, so
    // several keys can be made in one process.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium did not start");
    crypto_sign_keypair(public_, secret_);
}

std::string SigningKey::publicBase64() const {
    return base64(public_, sizeof public_);
}

// Makes a detached signature, separate from the message: 64 bytes, which become 88 base64
// characters.
std::string SigningKey::signBase64(const std::string& bytes) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secret_);
    return base64(signature, sizeof signature);
}

}  // namespace veltrin::test
