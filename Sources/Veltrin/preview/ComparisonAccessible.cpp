/*
 * Answers the questions of the divider's accessibility base class by asking the view, and passes
 * its commands back to it. No state is kept here, so values and action names follow the view at
 * the moment of the call.
 */
#include "Veltrin/preview/ComparisonAccessible.h"

#include <QPushButton>

#include "Veltrin/base/AccessibleFactory.h"
#include "Veltrin/preview/ComparisonView.h"

namespace veltrin {

ComparisonAccessible::ComparisonAccessible(ComparisonView* view) : DividerAccessible(view) {}

void ComparisonAccessible::install() {
    AccessibleFactory<ComparisonAccessible, ComparisonView>::install();
}

ComparisonView* ComparisonAccessible::view() const {
    return static_cast<ComparisonView*>(widget());
}

QString ComparisonAccessible::zoomAction() const {
    return view()->comparison().loupe() ? "Fit" : "Zoom to 100 percent";
}

QString ComparisonAccessible::spoken() const {
    return view()->accessibleValue();
}

double ComparisonAccessible::fraction() const {
    return view()->comparison().fraction();
}

void ComparisonAccessible::divide(double fraction) {
    view()->divideAt(fraction);
}

QWidget* ComparisonAccessible::zoomButton() const {
    return view()->zoomButton();
}

QStringList ComparisonAccessible::namedActions() const {
    return {zoomAction()};
}

void ComparisonAccessible::doNamedAction(const QString& name) {
    // The name changes with the zoom state, so a request made under the earlier name does nothing
    // instead of toggling the wrong way.
    if (name == zoomAction())
        view()->toggleZoom();
}

}  // namespace veltrin
