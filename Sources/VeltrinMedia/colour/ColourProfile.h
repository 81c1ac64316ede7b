#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "VeltrinMedia/image/ImageProperties.h"

namespace veltrin {

// An ICC colour profile held by lcms2. Movable, not copyable; safe to use from one thread at
// a time.
class ColourProfile {
  public:
    // Nothing when the bytes are not a profile lcms2 can read.
    static std::optional<ColourProfile> fromICC(std::span<const std::uint8_t> icc);
    static std::optional<ColourProfile> fromICC(const std::string& icc);
    // lcms2's built-in sRGB profile.
    static ColourProfile sRGB();

    // The profile's description (English where it has several), "" when it has none.
    std::string description() const;
    // RGB, gray or CMYK; any other colour space counts as RGB only when it has three channels.
    std::optional<ColourModel> model() const;
    // True when the profile's "cicp" tag names a PQ or HLG transfer.
    bool usesBT2100Transfer() const;
    // The profile serialised as ICC bytes.
    std::string iccData() const;

    void* handle() const { return handle_.get(); }

  private:
    struct Close {
        void operator()(void* handle) const;
    };
    explicit ColourProfile(void* handle) : handle_(handle) {}

    std::unique_ptr<void, Close> handle_;
};

}  // namespace veltrin
