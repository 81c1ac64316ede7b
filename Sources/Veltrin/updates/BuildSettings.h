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

// The updater's setup, or none when the build's feed address is not acceptable or its public
// key is empty or invalid: the updater then never starts. The default build has neither.
std::optional<UpdaterSetup> updaterSetup(QSettings* settings);

// The feedback poster of this build; without a feedback address it posts nothing.
FeedbackPoster feedbackPoster();

}  // namespace veltrin::BuildSettings
