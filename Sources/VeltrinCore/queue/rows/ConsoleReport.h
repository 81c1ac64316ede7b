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
// so an escape shown is never one the name spelled, and so is every byte of a name that is not
// UTF-8 ("\xe9"), so the line always is. Other characters pass as they are. Pure.
struct ConsoleReport {
    // Why a file given is not compressed at all.
    static constexpr const char* missing = "this file does not exist.";
    static constexpr const char* notAFile = "not a file Veltrin can compress.";

    // Why a made copy was not saved beside its original: the window's sentence, and whether the
    // folder's file system is read-only, which the window's sentence of a folder Veltrin may not
    // write in also covers.
    struct SaveFailure {
        SaveFailure(std::string sentence, bool readOnly = false)
            : sentence(std::move(sentence)), readOnly(readOnly) {}

        std::string sentence;
        bool readOnly;
    };

    // The line of `job`, whose file was given as `given`. `saveFailure`: why a made copy was not
    // saved beside its original (none when it was, or when nothing was made); the line says
    // what happened and in which folder, without the window's advice to save the copy
    // elsewhere, which no one can follow without a window.
    static std::string sentence(const std::filesystem::path& given, const Job& job,
                                const std::optional<SaveFailure>& saveFailure = std::nullopt);
    // A file's name as the lines show it, escaped as they are, for a line of its own.
    static std::string name(const std::filesystem::path& given);
    // The line of a file given that is not compressed: its name as given, then `why`.
    static std::string refused(const std::filesystem::path& given, std::string_view why);
    // The line of a file given again under another name (`given`), after the line of the name it
    // was first given as (`first`): "./a.png: the same file as a.png.".
    static std::string sameFile(const std::filesystem::path& given,
                                const std::filesystem::path& first);
};

}  // namespace veltrin
