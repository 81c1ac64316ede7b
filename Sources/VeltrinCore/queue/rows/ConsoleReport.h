#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "VeltrinCore/domain/Job.h"

namespace veltrin {

// The one line the application prints for a file when it runs without a window: what became
// of it, its sizes and saving, and where its copy is. Each begins with the file's name (its
// last path component), and every control character in it is written as an escape ("\n",
// "\t", "\r", "\x1b"; "\u0085" for those beyond ASCII), so a name cannot break the line
// or steer the terminal. Other bytes, those of a name that is not UTF-8 too, pass as they are.
// Pure.
struct ConsoleReport {
    // Why a file given is not compressed at all.
    static constexpr const char* missing = "this file does not exist.";
    static constexpr const char* notAFile = "not a file Veltrin can compress.";

    // `saveFailure`: why a made copy was not saved (none when it was, or when nothing was made).
    static std::string sentence(const Job& job,
                                const std::optional<std::string>& saveFailure = std::nullopt);
    // The line of a file given that is not compressed: its name, then `why`.
    static std::string refused(const std::filesystem::path& file, std::string_view why);
};

}  // namespace veltrin
