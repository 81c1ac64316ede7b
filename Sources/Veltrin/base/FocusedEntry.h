#pragma once

#include <QModelIndex>

class QAbstractItemView;

// A list whose current entry, the one a screen reader is told is focused, is there only while
// the list holds the keyboard focus. Qt's accessibility says a list's current entry is focused
// whether or not the list has the focus, so a screen reader asking is told a place or a file is
// focused long after the focus left for a button. While the list is without the focus its entry is
// kept aside, and becomes current again as the focus comes back, before the list would choose its
// first entry, so the keyboard goes on from where it was. What the list picks (its selection) is
// never touched. Main thread only.
namespace veltrin::FocusedEntry {

// Keeps `list` so for as long as it lives; call once its model is set.
void keep(QAbstractItemView& list);

// The entry the list's keyboard is on: its current entry, or the one kept aside while it is
// without the focus; none when there is neither.
QModelIndex current(const QAbstractItemView& list);

}  // namespace veltrin::FocusedEntry
