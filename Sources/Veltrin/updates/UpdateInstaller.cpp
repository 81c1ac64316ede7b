/*
 * Turns an announced release into an installed one in two stages. `prepareUpdate` checks build and
 * signature, downloads into a staging folder, compares length and digest, and extracts; `commit`
 * then hands the extracted folder to the install. The order matters: each step relies on values
 * the earlier ones have verified. A PreparedUpdate owns the staging folder throughout, so a
 * failure at any later step also removes it.
 */
#include "Veltrin/updates/UpdateInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "Veltrin/updates/ArchiveExtraction.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileDescriptor.h"
#include "VeltrinPlatform/files/FileDigest.h"

namespace veltrin {

namespace {

namespace fs = std::filesystem;

constexpr const char* notNewer = "This update is not newer than the running version.";
constexpr const char* incomplete = "The update didn't download completely, so it wasn't installed.";
constexpr const char* unsigned_ =
    "The update isn't signed by Veltrin's maker, so it wasn't installed.";

void download(const AppcastItem& item, const fs::path& archive, const HttpsTransfer& transfer,
              const InstallEvents& events) {
    // O_EXCL and O_NOFOLLOW make the open fail if anything, even a symbolic link, already has this
    // name, so the bytes go into a new file.
    FileDescriptor file(
        ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.isOpen())
        throw VeltrinError(FailureKind::refusal, incomplete);
    events.expectedLength(item.length);
    transfer.download(item.url, file.get(), item.length, [&](std::uint64_t, std::uint64_t chunk) {
        if (chunk > 0)
            events.received(chunk);
    });
    // The size on disk must equal the announced length exactly: for 1000 announced bytes, both 999
    // and 1001 are refused.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || std::uint64_t(status.st_size) != item.length)
        throw VeltrinError(FailureKind::refusal, incomplete);
}

bool isAnnounced(const fs::path& archive, const AppcastItem& item) {
    try {
        return fileSHA256Hex(archive) == item.sha256;
    } catch (const SystemError&) {
        // An archive that cannot be read counts as a mismatch, so the caller refuses it like a
        // wrong digest.
        return false;
    }
}

}  // namespace

PreparedUpdate::PreparedUpdate(SelfInstall install, fs::path staging, std::string version)
    : install_(std::move(install)), staging_(std::move(staging)), version_(std::move(version)) {}

PreparedUpdate::~PreparedUpdate() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(staging_, ignored);
}

void PreparedUpdate::commit() const {
    install_.install(staging_ / "extracted", version_);
}

std::unique_ptr<PreparedUpdate> prepareUpdate(const AppcastItem& item, long long currentBuild,
                                              const SelfInstall& install,
                                              const UpdatePublicKey& key,
                                              const HttpsTransfer& transfer,
                                              const InstallEvents& events) {
    // An equal build is refused too: with build 41 running, 41 stops here and 42 goes on.
    if (item.build <= currentBuild)
        throw VeltrinError(FailureKind::refusal, notNewer);
    // The announcement is checked before anything is downloaded; the archive then has to be
    // the one it announces.
    if (!key.verifies(item.statement().text(), item.signature))
        throw VeltrinError(FailureKind::refusal, unsigned_);
    // Made before the download so that an exception from any step below destroys it, and the
    // staging folder with it.
    auto prepared =
        std::make_unique<PreparedUpdate>(install, install.makeStaging(), item.displayVersion);
    const auto archive = prepared->staging() / "update.archive";
    download(item, archive, transfer, events);
    if (!isAnnounced(archive, item))
        throw VeltrinError(FailureKind::refusal, unsigned_);
    // Reports zero before the work starts; the updater takes a value of zero as the start of
    // extraction.
    events.extracting(0);
    extractUpdateArchive(archive, prepared->staging() / "extracted", events.extracting);
    return prepared;
}

void installUpdate(const AppcastItem& item, long long currentBuild, const SelfInstall& install,
                   const UpdatePublicKey& key, const HttpsTransfer& transfer,
                   const InstallEvents& events) {
    // The temporary lives until the end of this statement, so the staging folder is removed only
    // after `commit` returns or throws.
    prepareUpdate(item, currentBuild, install, key, transfer, events)->commit();
}

}  // namespace veltrin
