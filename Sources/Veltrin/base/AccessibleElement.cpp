/*
 * Builds the accessible child list afresh from the widget's children on each call, so it follows
 * widgets as they come and go. Count, lookup and index share that one filtered list and therefore
 * agree: with children A, B and C and B unheard, child(1) is C and the index of C is 1.
 */
#include "Veltrin/base/AccessibleElement.h"

#include <QWidget>

namespace veltrin {

namespace {

constexpr const char* unheardProperty = "veltrinUnheard";

}  // namespace

AccessibleElement::AccessibleElement(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

void AccessibleElement::unheard(QWidget* child) {
    // The mark is a dynamic property, so a widget of any class can carry it.
    child->setProperty(unheardProperty, true);
}

// The widget's own child widgets that are not windows, in the order they were made, less the
// unheard ones.
QList<QWidget*> AccessibleElement::heardChildren() const {
    QList<QWidget*> heard;
    for (QObject* object : widget()->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !child->property(unheardProperty).toBool())
            heard.append(child);
    }
    return heard;
}

int AccessibleElement::childCount() const {
    return static_cast<int>(heardChildren().size());
}

QAccessibleInterface* AccessibleElement::child(int index) const {
    const auto heard = heardChildren();
    if (index < 0 || index >= heard.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(heard.at(index));
}

int AccessibleElement::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    // An object that is no widget casts to null, which the list never holds, so the answer is -1.
    return static_cast<int>(heardChildren().indexOf(qobject_cast<QWidget*>(child->object())));
}

}  // namespace veltrin
