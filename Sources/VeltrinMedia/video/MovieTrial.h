#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "VeltrinPlatform/processes/HelperLimits.h"

// A movie is opened first in a process of its own, the trial helper (VeltrinMovieTrial in
// <root>/Helpers), and in this process only once the helper has opened it: its headers, its
// stream information and a decoder of each of its streams, set up as the players, the worker and
// the sound set theirs up or at more cost, under the ceiling of opening that movie
// (MovieInput::ceilingOf) and a few seconds of processor time that bind the helper alone,
// without an allocation failing there (FFmpeg passes over some such failures, and would take
// more where memory is there). FFmpeg then opens the same bytes in this process within what it
// took there, so no limit is laid on this process while a movie opens: its other threads and
// the processes it starts keep all their room. A file whose boxes would make FFmpeg allocate
// without end, or work for minutes, only ends the helper, and a helper whose process is killed
// ends with it.
namespace veltrin::MovieTrial {

// How long a trial may run before it is stopped: three times the processor time the helper may
// use, so that a trial using all of it on a machine whose cores are busy three times over still
// answers, while one hung without using the processor ends all the same.
inline constexpr std::chrono::milliseconds standardDeadline =
    std::chrono::seconds(3 * helperProcessorSeconds);

// How the trial helper exits when it refused a movie's tables for edits that would make its
// decoders decode far more than they play (1 when it could not open the movie otherwise).
inline constexpr int decodesFarMoreStatus = 3;
// How the trial helper exits when it refused a movie's tables for edits that play its samples
// over and over, more than the file has bytes (SampleTables::Fit::playsTooLong).
inline constexpr int playsTooLongStatus = 4;

// Movies are tried by `helper` before this process opens them, each trial stopped at
// `deadline`. A program that does other work beside opening movies (the worker, the
// application) says so once, at its start.
void tryWith(std::filesystem::path helper, std::chrono::milliseconds deadline = standardDeadline);

// This process opens movies without a trial: it is a helper (the trial itself, the sizing and
// row-picture helpers) that opens the one movie at `movie`, held whole from now on to the
// ceiling of opening it, so a bound on its openings reaches nothing else.
void openHere(const std::filesystem::path& movie);

// Returns when the file held open as `descriptor`, named `path`, may be opened in this process:
// at once in a process that opens movies here; otherwise when the trial helper opened the file
// named `path` within its limits, and that file is the one `descriptor` holds, unchanged. Each
// file is tried once a process, as long as it stays as it was; threads asking for the same file
// meanwhile wait for its one trial. Safe to call from several threads at once.
// Otherwise throws VeltrinError with the sentence that tells what happened, and writes why to
// standard error (the worker's log) in one line: the no-picture sentence when the helper could
// not open the file within its limits (FFmpeg failed on it, or it met the ceiling), or no way
// was said; the sentence for edits that decode far more than they play when the helper refused
// the file's tables for those (decodesFarMoreStatus); the too-long sentence when it refused them
// for edits that play the file's samples over and over (playsTooLongStatus); the source-changed
// sentence when this process
// sees that the file changed while it was tried. A trial that could not run or did not answer says
// nothing of the file, and is made again at the next opening: the sentence that video copies cannot
// be made when the helper cannot be started, the stalled sentence when it gave no answer by its
// deadline and was stopped (nothing of it is left running), and the sentence that no copy could be
// made when it ended otherwise without an answer (it crashed, or used up its processor time) or
// with one that is none: not a line naming a file, longer than any (the helper is stopped once it
// says more, and no more is read), or naming another file than the one held, unchanged. The helper
// is killed the moment the thread that waits for it ends, asked for before it runs.
void admit(const std::filesystem::path& path, int descriptor);

// The trial helper's work: holds this process to the ceiling of opening the file at `path`
// (openHere) and opens it as above. The line the helper answers with, which names the file it
// opened; nothing when it could not open it. Throws VeltrinError with the sentence for edits
// that decode far more than they play when the file's tables would fit but for those, and with
// the too-long sentence when they play its samples over and over.
std::optional<std::string> tryHere(const std::filesystem::path& path);

}  // namespace veltrin::MovieTrial
