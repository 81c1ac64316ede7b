#pragma once

#include <filesystem>
#include <string_view>

// Whether an encoder candidate is the x264 build video copies are made with: its program and
// the libx264 beside it, which the program's run path makes it load, must both have the code
// digests the build took from the files it ships.
namespace veltrin::PinnedX264 {

struct Pins {
    std::string_view program;      // code digest of the x264 program
    std::string_view library;      // code digest of libx264
    std::string_view libraryName;  // the library's file name beside the program
};

// The pins of the build. Empty digests (a build that shipped no x264) match nothing.
const Pins& shipped();

// The library that `program` loads: the file named `pins.libraryName` beside it.
std::filesystem::path libraryBeside(const std::filesystem::path& program,
                                    const Pins& pins = shipped());

// True when `program` is an executable regular file whose code digest is `pins.program` and
// the library beside it has the code digest `pins.library`. Unreadable or missing files are
// simply not pinned; never throws. Reads both files afresh on every call.
bool isPinned(const std::filesystem::path& program, const Pins& pins = shipped());

}  // namespace veltrin::PinnedX264
