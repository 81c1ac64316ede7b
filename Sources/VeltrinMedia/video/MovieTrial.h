#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A movie is opened first in a process of its own, the trial helper (VeltrinMovieTrial in
// <root>/Helpers), and in this process only once the helper has opened it: its headers, its
// stream information and a decoder of each of its streams, set up as the players, the worker and
// the sound set theirs up or at more cost, under the ceiling of opening that movie
// (MovieInput::ceilingOf) and a few seconds of processor time that bind the helper alone,
// without an allocation failing there (FFmpeg passes over some such failures, and would take
// more where memory is there). FFmpeg then opens the same bytes in this process within what it
// took there, so no limit is laid on this process while a movie opens: its other threads and
// the processes it starts keep all their room. A file whose boxes would make FFmpeg allocate
// without end, or work for minutes, only ends the helper.
namespace veltrin::MovieTrial {

// Movies are tried by `helper` before this process opens them. A program that does other work
// beside opening movies (the worker, the application) says so once, at its start.
void tryWith(std::filesystem::path helper);

// This process opens movies without a trial: it is a helper (the trial itself, the sizing and
// row-picture helpers) that opens the one movie at `movie`, held whole from now on to the
// ceiling of opening it, so a bound on its openings reaches nothing else.
void openHere(const std::filesystem::path& movie);

// Whether the file held open as `descriptor`, named `path`, may be opened in this process: true
// at once in a process that opens movies here; otherwise when the trial helper opened the file
// named `path` within its limits, and that file is the one `descriptor` holds, unchanged. Each
// file is tried once a process, as long as it stays as it was; threads asking for the same file
// meanwhile wait for its one trial. False when no way was said. Safe to call from several
// threads at once.
bool passes(const std::filesystem::path& path, int descriptor);

// The trial helper's work: holds this process to the ceiling of opening the file at `path`
// (openHere) and opens it as above. The line the helper answers with, which names the file it
// opened; nothing when it could not open it.
std::optional<std::string> tryHere(const std::filesystem::path& path);

}  // namespace veltrin::MovieTrial
