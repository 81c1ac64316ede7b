#pragma once

#include <QPointer>
#include <QWidget>

namespace veltrin {

// The keyboard focus handed back when a panel or an alert closes: to the control that had it
// when the panel opened, in its window, made active again. Without this the window manager
// activates the window the panel was made for, which may lie hidden under a sheet, and Tab and
// Escape reach nothing until the sheet is clicked. Main thread only.
class FocusReturn {
  public:
    // Remembers the control with the focus now, or the active window's own focus when no
    // control has it.
    FocusReturn();

    // Gives the focus back to the remembered control, when it still exists, is shown and
    // enabled and no other modal window lies over it, activating its window; otherwise leaves
    // the focus alone and says so.
    bool restore() const;

    // The window a panel or an alert opened now belongs over: the modal sheet in front when one
    // is up, so that closing it returns there; otherwise `window`.
    static QWidget* over(QWidget* window);

  private:
    QPointer<QWidget> control_;
};

}  // namespace veltrin
