#pragma once

namespace veltrin::ModalKeys {

// Keys typed while a modal window opens reach it. A key that opens a sheet or a panel is often
// followed at once by the next (Space then Escape, Ctrl+O then a path): until the desktop hands
// the new window the keyboard, which takes a moment and longer on a busy machine, those keys are
// still addressed to the window under it, and some were read before the new window existed. Qt
// drops every key addressed to a window that a modal window blocks, so they were lost and the
// sheet or panel stayed open. Once installed, every key event, pressed or released, addressed to
// a window that a modal window blocks goes instead to the newest modal window that blocks it, in
// the order typed, with its shortcuts and key handling as if it had been addressed there (an
// alert's own guard against keys not pressed for it included); other keys go where they were
// addressed. It decides as each key is delivered, so a key read before the key that opens the
// window, and delivered after it, goes to the window too.
//
// Installs the application-wide hook of the window system's events that does it, for the rest of
// the process; idempotent. Main thread only, after the QGuiApplication exists.
void install();

}  // namespace veltrin::ModalKeys
