#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrin {

// One element of the release-notes file "WhatsNew.json": the notes of one build of one version.
struct ReleaseNote {
    struct Highlight {
        std::string title;
        std::string detail;
        bool operator==(const Highlight&) const = default;
    };

    std::string version;  // compared with the application's short version exactly
    std::string build;    // decimal text; any other text is never selected
    std::vector<Highlight> highlights;
    std::vector<std::string> smaller;
    bool operator==(const ReleaseNote&) const = default;

    // The notes of a whole file. Throws DecodingError when it is not a JSON array of objects
    // with the four keys of the right types; unknown keys are ignored.
    static std::vector<ReleaseNote> decodeList(std::string_view json);
    // The build number a text spells: an optional sign, then only digits, without overflow.
    static std::optional<long long> buildNumber(std::string_view text);
};

}  // namespace veltrin
