#include "Veltrin/preview/ComparisonAccessible.h"

#include "Veltrin/base/AccessibleFactory.h"
#include "Veltrin/preview/ComparisonView.h"

namespace veltrin {

namespace {

constexpr double adjustment = 0.05;

}  // namespace

ComparisonAccessible::ComparisonAccessible(ComparisonView* view)
    : QAccessibleWidget(view, QAccessible::Slider, "Comparison divider") {}

void ComparisonAccessible::install() {
    AccessibleFactory<ComparisonAccessible, ComparisonView>::install();
}

ComparisonView* ComparisonAccessible::view() const {
    return static_cast<ComparisonView*>(widget());
}

QString ComparisonAccessible::zoomAction() const {
    return view()->comparison().loupe() ? "Fit" : "Zoom to 100 percent";
}

QString ComparisonAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name)
        return "Comparison divider";
    if (kind == QAccessible::Value)
        return view()->accessibleValue();
    return QAccessibleWidget::text(kind);
}

QStringList ComparisonAccessible::actionNames() const {
    return {increaseAction(), decreaseAction(), zoomAction()};
}

void ComparisonAccessible::doAction(const QString& name) {
    auto* comparison = view();
    if (name == increaseAction() || name == decreaseAction()) {
        const double delta = name == increaseAction() ? adjustment : -adjustment;
        comparison->setComparison(comparison->comparison().nudged(delta));
        emit comparison->comparisonChanged();
    } else if (name == zoomAction()) {
        comparison->toggleZoom();
    }
}

}  // namespace veltrin
