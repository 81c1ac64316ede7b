#pragma once

#include <cstdint>
#include <functional>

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

// Installs one release beside the running version, fail-closed and blocking (run it off the
// main thread): the archive is downloaded into a private 0600 file of a private staging
// folder, must have the announced length and the build's Ed25519 signature before anything is
// extracted, is extracted with the secure rules and moved in beside the others, and `current`
// is switched to it. Only a higher build than `currentBuild` is installed. Throws VeltrinError
// with the reason; the staging folder never survives, and `current` changes only on success.
void installUpdate(const AppcastItem& item, long long currentBuild, const SelfInstall& install,
                   const UpdatePublicKey& key, const HttpsTransfer& transfer,
                   const InstallEvents& events);

}  // namespace veltrin
