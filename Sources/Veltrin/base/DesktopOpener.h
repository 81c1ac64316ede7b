#pragma once

#include <QObject>
#include <QUrl>
#include <functional>

#include "VeltrinCore/base/ProcessRunner.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"

// Opening an address with the desktop's own handler, in a way whose failure can be seen: the
// freedesktop opener (xdg-email for a "mailto" address, xdg-open for anything else) runs as a
// child process and its exit status says whether a handler took the address. Main thread only;
// needs a running event loop for the answer.
namespace veltrin::DesktopOpener {

// Whether the handler took the address: true only when the opener ended with status 0.
using Opened = std::function<void(bool opened)>;

// Runs the opener for `url` through `runner` (which must outlive the run) with the application's
// environment, no input and its output discarded, and returns at once. `opened` runs once on the
// main thread when the opener has ended, unless `receiver` (required) is gone by then; an opener
// that is missing from PATH or cannot start answers false. Some desktops keep the opener waiting
// while the program it started runs, so the answer may come only when that program ends. The run
// belongs to the application, not to `receiver`: a receiver that goes leaves it running.
void open(const QUrl& url, QObject* receiver, Opened opened,
          ProcessRunner& runner = PosixProcessRunner::shared());

}  // namespace veltrin::DesktopOpener
