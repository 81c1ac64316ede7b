#pragma once

#include <map>
#include <string>
#include <vector>

namespace veltrin {

// The command line as QApplication reads it. Qt takes its own options out of the command line
// wherever they stand (`-style Fusion`, `-platform offscreen`, `-reverse`, `--stylesheet=a.qss`,
// …) and leaves the program the other words. A launch that hands its files to the running
// Veltrin does so before any QApplication exists, and one without a display makes none, so
// every launch reads its files here, to take the same ones whichever way it goes. Pure.
class QtOptions {
  public:
    // The platform Qt opens the window on when the command line names none: the first of
    // QT_QPA_PLATFORM's names, else Wayland in a Wayland session outside GNOME, else X11 ("xcb").
    static std::string platformIn(const std::map<std::string, std::string>& environment);

    // `words` (the command line after the program's name) less the options QApplication takes,
    // read in Qt's own passes and order: an option's value is taken with it, and an option
    // that needs a value it lacks is left as a word where Qt leaves it. The X11 options
    // (-display, -name, -geometry, …) are Qt's only on `platform` X11, or on the one named by
    // a -platform option.
    static std::vector<std::string> wordsLeft(const std::vector<std::string>& words,
                                              const std::string& platform);
};

}  // namespace veltrin
