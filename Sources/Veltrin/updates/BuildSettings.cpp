/*
 * Turns the values compiled into the build into what updates and feedback start from. The
 * one-argument `updaterSetup` gathers the build's own values into a declaration and hands it to
 * the other overload, which validates it and adds the running build, install and clock.
 */
#include "Veltrin/updates/BuildSettings.h"

#include <system_error>

#include "VeltrinCore/updates/ReleaseNote.h"
#include "VeltrinCore/updates/UpdateFeedPolicy.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin::BuildSettings {

namespace {

std::optional<std::string> declared(const char* value) {
    return *value ? std::optional<std::string>(value) : std::nullopt;
}

// Resolves the kernel's link to the running program; if that fails there is no install, yet the
// setup is still made.
std::optional<SelfInstall> runningInstall() {
    std::error_code error;
    const auto program = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::nullopt : SelfInstall::of(program);
}

}  // namespace

std::string displayVersion() {
    return VELTRIN_DISPLAY_VERSION;
}

std::string buildNumber() {
    return VELTRIN_BUILD_NUMBER;
}

std::optional<UpdaterSetup> updaterSetup(QSettings* settings,
                                         const UpdateDeclaration& declaration) {
    const auto feed = UpdateFeedPolicy::resolve(declaration.feedURL, declaration.testBootstrap);
    const auto key = UpdatePublicKey::parse(declaration.publicKey);
    if (!feed || !key)
        return std::nullopt;
    // The clock is passed as a function, so the time is read at each call, not once here. A build
    // number that doesn't parse becomes 0.
    return UpdaterSetup{*feed,
                        *key,
                        ReleaseNote::buildNumber(buildNumber()).value_or(0),
                        runningInstall(),
                        declaration.https,
                        settings,
                        [] { return double(calendarSeconds()); }};
}

std::optional<UpdaterSetup> updaterSetup(QSettings* settings) {
    return updaterSetup(settings, {declared(VELTRIN_UPDATE_FEED_URL), VELTRIN_UPDATE_PUBLIC_KEY,
                                   VELTRIN_UPDATE_TEST_BOOTSTRAP, HttpsOptions{}});
}

FeedbackPoster feedbackPoster() {
    return FeedbackPoster(declared(VELTRIN_FEEDBACK_ENDPOINT), HttpsOptions{});
}

}  // namespace veltrin::BuildSettings
