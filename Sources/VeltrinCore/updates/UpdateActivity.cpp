/*
 * Moves the update state on by value: `applying` changes nothing in place, so the caller must
 * store what it returns. A running install holds against `found` and `attended`, and only
 * `installAborted` or `sessionFinished` returns it to idle.
 */
#include "VeltrinCore/updates/UpdateActivity.h"

namespace veltrin {

UpdateActivity UpdateActivity::waiting(std::string version) {
    UpdateActivity activity;
    activity.kind_ = Kind::waiting;
    activity.version_ = std::move(version);
    return activity;
}

UpdateActivity UpdateActivity::installing() {
    UpdateActivity activity;
    activity.kind_ = Kind::installing;
    return activity;
}

std::optional<std::string> UpdateActivity::waitingVersion() const {
    if (kind_ != Kind::waiting)
        return std::nullopt;
    return version_;
}

UpdateActivity UpdateActivity::applying(const UpdateEvent& event) const {
    using Event = UpdateEvent::Kind;
    switch (event.kind) {
        case Event::found:
            // A later find replaces the version that is waiting.
            return kind_ == Kind::installing ? *this : waiting(event.version);
        case Event::attended:
            return kind_ == Kind::installing ? *this : idle();
        case Event::downloadStarted:
            return installing();
        case Event::installAborted:
        case Event::sessionFinished:
            // A waiting update outlives the end of its session; `attended` or `downloadStarted` is
            // what takes it out of waiting.
            return kind_ == Kind::waiting ? *this : idle();
    }
    return *this;
}

}  // namespace veltrin
