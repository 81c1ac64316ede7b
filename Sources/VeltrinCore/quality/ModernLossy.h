#pragma once

#include <optional>
#include <string>

namespace veltrin {

// The result of a lossy search: either the chosen candidate now lies at the destination, or
// nothing was written there, perhaps with the sentence that explains keeping the original.
class ModernLossy {
  public:
    static ModernLossy written() { return ModernLossy(true, std::nullopt); }
    static ModernLossy kept(std::optional<std::string> sentence = std::nullopt) {
        return ModernLossy(false, std::move(sentence));
    }

    bool isWritten() const { return written_; }
    // The reason for keeping the original; always nothing for a written result.
    const std::optional<std::string>& sentence() const { return sentence_; }

    bool operator==(const ModernLossy&) const = default;

  private:
    ModernLossy(bool written, std::optional<std::string> sentence)
        : written_(written), sentence_(std::move(sentence)) {}

    bool written_;
    std::optional<std::string> sentence_;
};

}  // namespace veltrin
