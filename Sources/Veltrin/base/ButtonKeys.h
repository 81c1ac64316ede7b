#pragma once

namespace veltrin::ButtonKeys {

// Return and Enter press the button that has the keyboard focus, of whatever kind, as buttons
// do on the Linux desktop; a dialog's default button answers them only while the focus is on no
// other button. Qt itself presses only a focused push button made the default or an automatic
// default one, and passes Return on a tool button or a button of our own to the dialog, which
// then pressed its default button instead. Space presses a focused button already.
//
// Installs the application-wide filter that does it; idempotent. Main thread only, after the
// QApplication exists.
void install();

}  // namespace veltrin::ButtonKeys
