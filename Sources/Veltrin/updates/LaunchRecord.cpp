/*
 * Tells the release-notes logic what the previous launch left in the settings, then leaves this
 * launch's build for the next one. readAndRecord collects the old build and the updater's traces
 * first and overwrites the build entry last.
 */
#include "Veltrin/updates/LaunchRecord.h"

#include <nlohmann/json.hpp>

#include "VeltrinCore/updates/ReleaseNote.h"
#include "VeltrinCore/updates/WhatsNew.h"

namespace veltrin::LaunchRecord {

namespace {

// The settings value in the shapes the release-notes rules read: integers, texts, or else.
nlohmann::json asJSON(const QVariant& value) {
    // A missing entry becomes null, distinct from the empty object that stands for a value of an
    // unexpected type.
    if (!value.isValid())
        return nullptr;
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    // QSettings hands numbers reloaded from an INI file back as text, so a recorded build can
    // arrive in this shape.
    if (value.typeId() == QMetaType::QString)
        return value.toString().toStdString();
    return nlohmann::json::object();
}

}  // namespace

std::optional<long long> currentBuild(std::string_view buildText) {
    return ReleaseNote::buildNumber(buildText);
}

bool ranBefore(const QSettings& settings) {
    return settings.value(UpdaterSettings::launchedBeforeKey).toBool() ||
           settings.contains(UpdaterSettings::lastCheckKey);
}

LaunchHistory readAndRecord(QSettings& settings, std::optional<long long> currentBuild) {
    LaunchHistory history;
    // Must come before setValue below, or this launch would find its own build as the previous
    // one.
    history.previousBuild =
        WhatsNew::recordedBuild(asJSON(settings.value(WhatsNew::lastRunBuildKey)));
    history.ranBefore = ranBefore(settings);
    if (currentBuild)
        settings.setValue(WhatsNew::lastRunBuildKey, QVariant::fromValue(*currentBuild));
    settings.sync();
    return history;
}

}  // namespace veltrin::LaunchRecord
