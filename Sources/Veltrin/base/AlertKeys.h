#pragma once

#include "VeltrinCore/base/Clock.h"

// An alert (a QMessageBox) answers only keys pressed for it: it may come up while the user types
// or plays a video in the window under it, and take the keyboard focus there. So an alert lets
// no key reach its buttons that was already down when it showed, nor a key held down (its
// repeats), nor any key pressed in its first moment on the screen, which it leaves the user to
// read; a key's release goes where its press went. Escape, Return and Space answer it once
// pressed for it.
namespace veltrin::AlertKeys {

// The moment an alert takes no key after it shows.
inline constexpr double readingSeconds = 0.5;

// Installs the application-wide filter that does it, timing alerts by `clock`, which outlives the
// application; idempotent (the first clock stays). Main thread only, after the QApplication
// exists, and after every other application-wide key filter, so that it hears keys first.
void install(const Clock& clock);

}  // namespace veltrin::AlertKeys
