#pragma once

#include <QAccessibleWidget>
#include <QList>

#include "Veltrin/base/AccessibleFactory.h"

namespace veltrin {

// A widget read out as one element of its own role, with its own name and description, over
// only those child widgets that are heard: a child marked unheard (words the element's name
// already says, a decorative picture) is left out of the tree with all that lies inside it,
// so that nothing is read out twice. Main thread only.
class AccessibleElement : public QAccessibleWidget {
  public:
    AccessibleElement(QWidget* widget, QAccessible::Role role);

    // Leaves `child` out of the tree of a parent read through this interface.
    static void unheard(QWidget* child);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

  private:
    QList<QWidget*> heardChildren() const;
};

// The interface that `install()` gives every widget of class `Widget` (a Q_OBJECT): an
// AccessibleElement of `elementRole`.
template <typename Widget, QAccessible::Role elementRole>
class AccessibleElementOf : public AccessibleElement {
  public:
    explicit AccessibleElementOf(Widget* widget) : AccessibleElement(widget, elementRole) {}

    // Registers the factory with Qt, once however often it is called.
    static void install() { AccessibleFactory<AccessibleElementOf, Widget>::install(); }
};

}  // namespace veltrin
