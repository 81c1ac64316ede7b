#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Veltrin/updates/Appcast.h"
#include "Veltrin/updates/HttpsTransfer.h"
#include "Veltrin/updates/SelfInstall.h"
#include "Veltrin/updates/UpdateSignature.h"

namespace veltrin {

// What an install reports while it runs, on the thread that runs it.
struct InstallEvents {
    std::function<void(std::uint64_t)> expectedLength = [](std::uint64_t) {};
    std::function<void(std::uint64_t)> received = [](std::uint64_t) {};
    std::function<void(double)> extracting = [](double) {};
};

// A release downloaded, verified and extracted in a private staging folder of the install,
// waiting to be put in place. Dropping it removes the staging folder.
class PreparedUpdate {
  public:
    PreparedUpdate(SelfInstall install, std::filesystem::path staging, std::string version);
    ~PreparedUpdate();
    PreparedUpdate(const PreparedUpdate&) = delete;
    PreparedUpdate& operator=(const PreparedUpdate&) = delete;

    // Moves the release in beside the running version and switches `current` to it. Throws
    // VeltrinError and leaves `current` as it was on failure.
    void commit() const;
    const SelfInstall& install() const { return install_; }
    const std::filesystem::path& staging() const { return staging_; }

  private:
    SelfInstall install_;
    std::filesystem::path staging_;
    std::string version_;
};

// Prepares one release, fail-closed and blocking (run it off the main thread): only a higher
// build than `currentBuild` whose announcement (build, version, length and digest) carries the
// build's Ed25519 signature is downloaded, into a private 0600 file of a private staging
// folder; it must have the announced length and digest before anything is extracted, and is
// extracted with the secure rules. Throws VeltrinError with the reason; the staging folder
// then does not survive.
std::unique_ptr<PreparedUpdate> prepareUpdate(const AppcastItem& item, long long currentBuild,
                                              const SelfInstall& install,
                                              const UpdatePublicKey& key,
                                              const HttpsTransfer& transfer,
                                              const InstallEvents& events);

// Prepares the release and commits it at once.
void installUpdate(const AppcastItem& item, long long currentBuild, const SelfInstall& install,
                   const UpdatePublicKey& key, const HttpsTransfer& transfer,
                   const InstallEvents& events);

}  // namespace veltrin
