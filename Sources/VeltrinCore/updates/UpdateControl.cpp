/*
 * Builds the pill once, in the constructor, from the kind of activity; it does not follow later
 * changes, so new inputs need a new control. Waiting looks at `busy` and ignores the progress,
 * while installing does the reverse.
 */
#include "VeltrinCore/updates/UpdateControl.h"

namespace veltrin {

namespace {

UpdateControl::Pill waitingPill(const std::string& version, bool busy) {
    UpdateControl::Pill pill{"Update to " + version, !busy, std::nullopt, std::nullopt};
    if (busy)
        pill.reason = "Updating restarts Veltrin. Save or clear what is in the list first.";
    return pill;
}

UpdateControl::Pill installingPill(const std::optional<UpdateProgress>& progress) {
    if (!progress)
        return {"Installing update…", false, std::nullopt, std::nullopt};
    UpdateControl::Pill pill{progress->title(), false, std::nullopt, std::nullopt};
    // Once the install phase is applied the fraction is 1, yet that phase counts as indeterminate,
    // so no value is passed on.
    if (!progress->isIndeterminate())
        pill.progress = progress->fraction;
    return pill;
}

}  // namespace

UpdateControl::UpdateControl(const UpdateActivity& activity, bool busy,
                             const std::optional<UpdateProgress>& progress) {
    switch (activity.kind()) {
        case UpdateActivity::Kind::idle:
            break;
        case UpdateActivity::Kind::waiting:
            // The dereference relies on `waitingVersion` having a value whenever the kind is
            // waiting.
            pill = waitingPill(*activity.waitingVersion(), busy);
            break;
        case UpdateActivity::Kind::installing:
            pill = installingPill(progress);
            break;
    }
}

}  // namespace veltrin
