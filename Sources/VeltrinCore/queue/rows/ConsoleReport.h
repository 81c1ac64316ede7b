#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "VeltrinCore/domain/Job.h"

namespace veltrin {

// The one line the application prints for a file when it runs without a window: what became
// of it, its sizes and saving, and where its copy is. Each begins with the file's name as the
// user gave it, so files of one name in several folders are told apart. A name cannot break
// the line, steer the terminal or hide what it says: every control character is written as an
// escape ("\n", "\t", "\r", "\x1b"; "\u0085" for those beyond ASCII), so is every invisible
// format character (the marks and overrides of writing direction, the zero-width characters,
// the line and paragraph separators: "\u202e", "\u200b"), and a backslash is doubled ("\\"),
// so an escape shown is never one the name spelled. Other bytes, those of a name that is not
// UTF-8 too, pass as they are. Pure.
struct ConsoleReport {
    // Why a file given is not compressed at all.
    static constexpr const char* missing = "this file does not exist.";
    static constexpr const char* notAFile = "not a file Veltrin can compress.";

    // The line of `job`, whose file was given as `given`. `saveFailure`: why a made copy was not
    // saved beside its original (none when it was, or when nothing was made), as the window
    // says it; the line says what happened and in which folder, without the window's advice to
    // save the copy elsewhere, which no one can follow without a window.
    static std::string sentence(const std::filesystem::path& given, const Job& job,
                                const std::optional<std::string>& saveFailure = std::nullopt);
    // The line of a file given that is not compressed: its name as given, then `why`.
    static std::string refused(const std::filesystem::path& given, std::string_view why);
};

}  // namespace veltrin
