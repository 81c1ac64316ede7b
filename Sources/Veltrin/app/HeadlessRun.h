#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace veltrin {

// Veltrin without a display: the queue engine alone compresses the files of the command line,
// saves each made copy beside its original as the window's Save All would ("holiday-veltrin.jpg",
// never replacing a file; where that folder cannot take it, nothing is saved), and prints one
// sentence per file: what became of it, its sizes and saving, and where its copy is. Needs a
// QCoreApplication; main thread only.
class HeadlessRun {
  public:
    // Whether this environment gives the application a display to open its window on.
    static bool hasDisplay(const std::map<std::string, std::string>& environment);

    // `Veltrin files…` in the QCoreApplication the caller made: runs the files of the command
    // line, printing to standard output, and answers the exit status (2 without files).
    static int launch();

    // Compresses `files` (absolute paths), prints to `out` and answers the exit status: 0 when
    // every file was compressed, saved or left as it is for a reason it states, 1 otherwise.
    static int run(const std::vector<std::filesystem::path>& files, std::ostream& out);
};

}  // namespace veltrin
