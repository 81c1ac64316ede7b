/*
 * Opens lcms2 profiles from ICC bytes, answers questions about them and writes them back out as
 * bytes. Unreadable bytes handed to fromICC give nothing, while a failure to build, reopen or save
 * a profile throws. The sRGB profile is built and stamped once as bytes, then reopened from them
 * for each caller, so no two callers share a handle.
 */
#include "VeltrinMedia/colour/ColourProfile.h"

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/ImageIOError.h"

namespace veltrin {

void ColourProfile::Close::operator()(void* handle) const {
    cmsCloseProfile(handle);
}

std::optional<ColourProfile> ColourProfile::fromICC(std::span<const std::uint8_t> icc) {
    // An empty span may hold a null pointer, so it is answered here and does not reach lcms2.
    if (icc.empty())
        return std::nullopt;
    cmsHPROFILE handle =
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!handle)
        return std::nullopt;
    return ColourProfile(handle);
}

std::optional<ColourProfile> ColourProfile::fromICC(const std::string& icc) {
    return fromICC({reinterpret_cast<const std::uint8_t*>(icc.data()), icc.size()});
}

namespace {

// Where an ICC header keeps its creation date: six big-endian 16-bit numbers from byte 24.
constexpr std::size_t creationDateAt = 24;
constexpr std::array<std::uint16_t, 6> fixedCreationDate{2024, 1, 1, 0, 0, 0};

// lcms2's built-in sRGB profile, stamped with a fixed date instead of the moment it was made,
// so that the same image always gives the same bytes.
std::string sRGBProfileBytes() {
    cmsHPROFILE built = cmsCreate_sRGBProfile();
    if (!built)
        throw VeltrinError(FailureKind::internal, ImageIOError::colours);
    cmsUInt32Number length = 0;
    std::string bytes;
    // With a null buffer lcms2 only reports the size needed. The length test makes sure that bytes
    // 24 to 35, which are overwritten below, exist.
    if (cmsSaveProfileToMem(built, nullptr, &length) && length > creationDateAt + 12) {
        bytes.resize(length);
        if (!cmsSaveProfileToMem(built, bytes.data(), &length))
            bytes.clear();
    }
    // Closed before the check that may throw, so a failed save does not leave the profile open.
    cmsCloseProfile(built);
    if (bytes.empty())
        throw VeltrinError(FailureKind::internal, ImageIOError::colours);
    // High byte first, as ICC numbers are big-endian: 2024 is 0x07E8, so byte 24 becomes 0x07 and
    // byte 25 becomes 0xE8.
    for (std::size_t i = 0; i < fixedCreationDate.size(); ++i) {
        bytes[creationDateAt + 2 * i] = static_cast<char>(fixedCreationDate[i] >> 8);
        bytes[creationDateAt + 2 * i + 1] = static_cast<char>(fixedCreationDate[i] & 0xFF);
    }
    return bytes;
}

}  // namespace

ColourProfile ColourProfile::sRGB() {
    // Initialised once even when several threads arrive together; if it throws, the next call
    // tries again.
    static const std::string bytes = sRGBProfileBytes();
    auto profile = fromICC(bytes);
    if (!profile)
        throw VeltrinError(FailureKind::internal, ImageIOError::colours);
    return std::move(*profile);
}

std::string ColourProfile::description() const {
    cmsUInt32Number length =
        cmsGetProfileInfoASCII(handle(), cmsInfoDescription, "en", "US", nullptr, 0);
    if (length == 0)
        return {};
    std::vector<char> text(length);
    // The length from the first call includes the closing zero. Building the string from a plain
    // pointer stops at that zero, so it does not end up in the result.
    cmsGetProfileInfoASCII(handle(), cmsInfoDescription, "en", "US", text.data(), length);
    return std::string(text.data());
}

std::optional<ColourModel> ColourProfile::model() const {
    switch (cmsGetColorSpace(handle())) {
        case cmsSigRgbData:
            return ColourModel::rgb;
        case cmsSigGrayData:
            return ColourModel::gray;
        case cmsSigCmykData:
            return ColourModel::cmyk;
        default:
            return std::nullopt;
    }
}

bool ColourProfile::usesBT2100Transfer() const {
    // The tag's memory belongs to the profile and must not be freed here. A profile without the
    // tag gives null, which counts as false.
    auto* signal = static_cast<cmsVideoSignalType*>(cmsReadTag(handle(), cmsSigcicpTag));
    return signal && isBT2100Transfer(signal->TransferCharacteristics);
}

std::string ColourProfile::iccData() const {
    cmsUInt32Number length = 0;
    if (!cmsSaveProfileToMem(handle(), nullptr, &length) || length == 0)
        throw VeltrinError(FailureKind::internal, ImageIOError::colours);
    std::string bytes(length, '\0');
    if (!cmsSaveProfileToMem(handle(), bytes.data(), &length))
        throw VeltrinError(FailureKind::internal, ImageIOError::colours);
    return bytes;
}

}  // namespace veltrin
