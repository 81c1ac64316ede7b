#pragma once

#include <optional>
#include <string>

#include "Veltrin/updates/FeedbackPoster.h"
#include "Veltrin/updates/Updater.h"

class QSettings;

// What the build compiled in for updates and feedback: never read from the environment, a
// file the user can write or a switch.
namespace veltrin::BuildSettings {

std::string displayVersion();
std::string buildNumber();

// What a build declares for its updater.
struct UpdateDeclaration {
    std::optional<std::string> feedURL;
    std::string publicKey;  // base64 of the Ed25519 key archives are signed with
    bool testBootstrap = false;
    HttpsOptions https;
};

// The updater's setup for a declaration, or none when its feed address is not acceptable or its
// public key is empty or invalid: the updater then never starts.
std::optional<UpdaterSetup> updaterSetup(QSettings* settings, const UpdateDeclaration& declaration);
// This build's own declaration's; the default build declares neither feed nor key.
std::optional<UpdaterSetup> updaterSetup(QSettings* settings);

// The feedback poster of this build; without a feedback address it posts nothing.
FeedbackPoster feedbackPoster();

}  // namespace veltrin::BuildSettings
