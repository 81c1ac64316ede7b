/*
 * Presents the video players area to a screen reader by asking the comparison view afresh at each
 * call, with no state kept here. A failure in the view changes the name, takes the place of the
 * spoken state and stops the divider from being movable. Requests go the other way, to the view's
 * own operations.
 */
#include "Veltrin/preview/VideoComparisonAccessible.h"

#include <QPushButton>

#include "Veltrin/base/AccessibleFactory.h"
#include "Veltrin/preview/VideoComparisonView.h"

namespace veltrin {

VideoComparisonAccessible::VideoComparisonAccessible(VideoPlayersArea* area)
    : DividerAccessible(area) {}

void VideoComparisonAccessible::install() {
    AccessibleFactory<VideoComparisonAccessible, VideoPlayersArea>::install();
}

VideoComparisonView* VideoComparisonAccessible::view() const {
    // The cast holds because the constructor accepts only a VideoPlayersArea.
    return static_cast<VideoPlayersArea*>(widget())->view();
}

QString VideoComparisonAccessible::name() const {
    return view()->failure() ? "Video unavailable" : "Video comparison, original and share copy";
}

QString VideoComparisonAccessible::spoken() const {
    const auto failure = view()->failure();
    return failure ? *failure : view()->spokenState();
}

double VideoComparisonAccessible::fraction() const {
    return view()->fraction();
}

bool VideoComparisonAccessible::movable() const {
    return view()->mode() == VideoComparisonView::Mode::divider && !view()->failure();
}

void VideoComparisonAccessible::divide(double fraction) {
    view()->setFraction(fraction);
}

QWidget* VideoComparisonAccessible::zoomButton() const {
    return view()->zoomButton();
}

QStringList VideoComparisonAccessible::namedActions() const {
    // The first and last names follow the view's state: a playing video offers "Pause", an open
    // loupe "Fit".
    return {view()->isPlaying() ? "Pause" : "Play", "Next frame", "Previous frame",
            view()->loupe() ? "Fit" : "Zoom to 100 percent"};
}

void VideoComparisonAccessible::doNamedAction(const QString& name) {
    auto* comparison = view();
    // These strings must match namedActions() exactly; an unknown name does nothing.
    if (name == "Play" || name == "Pause") {
        comparison->playOrPause();
    } else if (name == "Next frame" || name == "Previous frame") {
        comparison->step(name == "Next frame" ? 1 : -1);
    } else if (name == "Fit" || name == "Zoom to 100 percent") {
        comparison->toggleZoom();
    }
}

}  // namespace veltrin
