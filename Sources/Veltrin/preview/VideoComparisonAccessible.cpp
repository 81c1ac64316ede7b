#include "Veltrin/preview/VideoComparisonAccessible.h"

#include "Veltrin/base/AccessibleFactory.h"
#include "Veltrin/preview/VideoComparisonView.h"

namespace veltrin {

namespace {

constexpr double adjustment = 0.05;

}  // namespace

VideoComparisonAccessible::VideoComparisonAccessible(VideoPlayersArea* area)
    : QAccessibleWidget(area, QAccessible::Slider) {}

void VideoComparisonAccessible::install() {
    AccessibleFactory<VideoComparisonAccessible, VideoPlayersArea>::install();
}

VideoComparisonView* VideoComparisonAccessible::view() const {
    return static_cast<VideoPlayersArea*>(widget())->view();
}

QString VideoComparisonAccessible::text(QAccessible::Text kind) const {
    const auto failure = view()->failure();
    if (kind == QAccessible::Name)
        return failure ? "Video unavailable" : "Video comparison, original and share copy";
    if (kind == QAccessible::Value)
        return failure ? *failure : view()->spokenState();
    return QAccessibleWidget::text(kind);
}

QStringList VideoComparisonAccessible::actionNames() const {
    return {increaseAction(), decreaseAction(), view()->isPlaying() ? "Pause" : "Play",
            "Next frame",     "Previous frame", view()->loupe() ? "Fit" : "Zoom to 100 percent"};
}

void VideoComparisonAccessible::doAction(const QString& name) {
    auto* comparison = view();
    const bool divider = comparison->mode() == VideoComparisonView::Mode::divider;
    if (name == increaseAction() || name == decreaseAction()) {
        if (divider)
            comparison->setFraction(comparison->fraction() +
                                    (name == increaseAction() ? adjustment : -adjustment));
    } else if (name == "Play" || name == "Pause") {
        comparison->playOrPause();
    } else if (name == "Next frame" || name == "Previous frame") {
        comparison->step(name == "Next frame" ? 1 : -1);
    } else if (name == "Fit" || name == "Zoom to 100 percent") {
        comparison->toggleZoom();
    }
}

}  // namespace veltrin
