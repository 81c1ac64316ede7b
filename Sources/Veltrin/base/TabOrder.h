#pragma once

#include <vector>

class QButtonGroup;
class QWidget;

// The order in which Tab and Shift+Tab walk a window's controls. Qt walks them in the order
// they were made, so a control made later (a row added to a list, a button for a copy that came
// in) would come after everything else; and it takes the unchecked members of a button group out
// of the walk as soon as one of them has the focus. On this desktop every control a mouse can
// press is reached by Tab. Main thread only.
namespace veltrin::TabOrder {

// The controls under `root` that Tab may stop at, in the order they are laid out: each widget
// before what lies inside it; the items of a layout in their order (every page of a stack);
// children placed by hand, outside any layout, after those, in the order they were made. A
// control whose focus goes to another (a focus proxy) is no stop of its own; a window inside
// `root` (a dialog) is not walked.
std::vector<QWidget*> laidOut(QWidget& root);

// Makes Tab walk the controls under `root` in their laid-out order, hidden ones included, so
// that they keep their places as they come and go.
void followLayout(QWidget& root);

// Keeps every member of `group` a stop of its own, the unchecked ones too; the arrow keys choose
// the next or the previous member, in the order they were added, from the last round to the
// first, as in a group of radio buttons. Idempotent per group.
void keepEveryMember(QButtonGroup& group);

}  // namespace veltrin::TabOrder
