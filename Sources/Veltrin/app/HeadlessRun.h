#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Veltrin/engine/QueueSetup.h"

namespace veltrin {

// Veltrin without a display: the queue engine alone compresses the files of the command line,
// saves each made copy beside its original as the window's Save All would ("holiday-veltrin.jpg",
// never replacing a file; where that folder cannot take it, nothing is saved), and prints one
// line per file in the order given, beginning with its name as given (ConsoleReport): what
// became of it, its sizes and saving, and where its copy is. Any number of files is taken, in
// turns of as many as the window's list holds. Needs a QCoreApplication; main thread only.
class HeadlessRun {
  public:
    // Exit statuses.
    // Every file got its copy, or was kept as it is because no lighter copy was worth keeping.
    static constexpr int everyFileDone = 0;
    // Some file got no copy: it does not exist or is no file, was refused or failed, its time
    // ran out before a copy could be judged, or its copy could not be saved.
    static constexpr int someFileLeft = 1;
    // No files were given.
    static constexpr int noFiles = 2;

    // Whether this environment gives the application a display to open its window on.
    static bool hasDisplay(const std::map<std::string, std::string>& environment);

    // `Veltrin files…` in the QCoreApplication the caller made: `arguments` are the command
    // line's words after the program's name less Qt's own options (QtOptions), as the system
    // gave their bytes. Runs them,
    // printing to standard output, and answers the exit status.
    static int launch(const std::vector<std::string>& arguments);

    // Compresses `files` (each once, however its name is written: see canonicalName) with an
    // engine made with `setup`, prints to `out` and answers the exit status. Every name given
    // gets its line in order: the file's own under the name it was first given, and "…: the
    // same file as <that name>." under each later one.
    static int run(const std::vector<std::filesystem::path>& files, std::ostream& out,
                   QueueSetup setup = QueueSetup::standard());
};

}  // namespace veltrin
