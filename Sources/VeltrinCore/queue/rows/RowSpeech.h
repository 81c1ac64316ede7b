#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeltrinCore/domain/Job.h"

namespace veltrin {

// The texts the accessibility services read for one row and its actions, built on the row's
// presentation. Pure.
struct RowSpeech {
    std::string summary;
    std::optional<std::string> result;  // such as "1.2 MB, 37 percent smaller"
    std::string preview;
    std::string save;
    std::string showCopy;
    std::string remove;
    std::string cancel;
    std::optional<std::string> shareOffer;

    explicit RowSpeech(const Job& job);

    // "−37%" becomes "37 percent smaller"; a text without digits stays as it is.
    static std::string spokenSaving(std::string_view saving);

    bool operator==(const RowSpeech&) const = default;
};

}  // namespace veltrin
