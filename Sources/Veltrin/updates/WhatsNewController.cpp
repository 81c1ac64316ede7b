/*
 * Decides once per launch whether the release notes open as a sheet, wait behind a pill or stay
 * hidden, and keeps that state for the window. `settle` makes the decision from the launch history
 * and the queue; `filesArrived` can influence it beforehand or turn an automatic sheet into a pill
 * afterwards. The menu and the pill open the notes on request. State changes are announced by
 * `changed`.
 */
#include "Veltrin/updates/WhatsNewController.h"

#include <fstream>
#include <sstream>

#include "Veltrin/updates/BuildSettings.h"
#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

WhatsNewController::WhatsNewController(std::string version, long long currentBuild,
                                       std::vector<ReleaseNote> notes,
                                       std::function<LaunchHistory()> history, QObject* parent)
    : QObject(parent),
      version_(std::move(version)),
      currentBuild_(currentBuild),
      notes_(std::move(notes)),
      history_(std::move(history)) {}

std::unique_ptr<WhatsNewController> WhatsNewController::forApplication(
    const std::filesystem::path& resources, QSettings& settings, QObject* parent) {
    const auto build = LaunchRecord::currentBuild(BuildSettings::buildNumber());
    // As the updater's entries were before this launch's updater started and wrote them.
    const bool ranBefore = LaunchRecord::ranBefore(settings);
    // The history is read and recorded only when `settle` calls the function, which keeps a
    // reference to `settings`; the settings must therefore live until then.
    return std::make_unique<WhatsNewController>(
        BuildSettings::displayVersion(), build.value_or(0), readNotes(resources / "WhatsNew.json"),
        [&settings, build, ranBefore] {
            auto history = LaunchRecord::readAndRecord(settings, build);
            history.ranBefore = ranBefore;
            return history;
        },
        parent);
}

std::vector<ReleaseNote> WhatsNewController::readNotes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    try {
        // A file that could not be opened leaves `stream` false and gives no notes, as does text
        // that does not decode.
        return stream ? ReleaseNote::decodeList(text.str()) : std::vector<ReleaseNote>{};
    } catch (const DecodingError&) {
        return {};
    }
}

void WhatsNewController::settle(bool queueIsEmpty) {
    // Later calls do nothing: the history function also records this launch, so a second reading
    // could give another answer.
    if (launch_)
        return;
    const auto history = history_();
    launch_.emplace(history.previousBuild, history.ranBefore, currentBuild_, notes_,
                    !queueIsEmpty || filesArrivedBeforeSettling_);
    versions_ = launch_->versions;
    if (launch_->presentation == WhatsNewPresentation::sheet)
        present(true);
    else if (launch_->presentation == WhatsNewPresentation::pill)
        showsPill_ = true;
    emit changed();
}

void WhatsNewController::filesArrived() {
    if (!launch_) {
        filesArrivedBeforeSettling_ = true;
        return;
    }
    // A sheet the user opened stays; one that opened by itself gives way to the files and remains
    // reachable through the pill.
    if (!isPresented_ || !presentedAutomatically_)
        return;
    isPresented_ = false;
    presentedAutomatically_ = false;
    showsPill_ = true;
    emit changed();
}

void WhatsNewController::openFromMenu() {
    // Stands in when the menu is used before `settle`. `launch_` stays empty, so the launch
    // decision can still be made later.
    const WhatsNew unsettled(std::nullopt, false, currentBuild_, {}, false);
    versions_ = WhatsNew::menu(launch_.value_or(unsettled), currentBuild_, version_, notes_);
    showsPill_ = false;
    present(false);
    emit changed();
}

void WhatsNewController::openFromPill() {
    versions_ = launch_ ? launch_->versions : std::vector<WhatsNewVersion>{};
    showsPill_ = false;
    presentedAutomatically_ = false;
    // With no versions to show, the pill goes away and no sheet opens.
    isPresented_ = !versions_.empty();
    emit changed();
}

void WhatsNewController::sheetDone() {
    isPresented_ = false;
    presentedAutomatically_ = false;
    emit changed();
}

void WhatsNewController::sheetDismissed() {
    // The automatic flag can stay as it is: `filesArrived` tests `isPresented_` first, and each
    // way of opening sets the flag anew.
    isPresented_ = false;
    emit changed();
}

// Does not emit `changed`; its callers do so once their other fields are set.
void WhatsNewController::present(bool automatically) {
    presentedAutomatically_ = automatically;
    isPresented_ = true;
}

}  // namespace veltrin
