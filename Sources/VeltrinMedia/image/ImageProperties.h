#pragma once

#include <string>

namespace veltrin {

// How an image's colours are modelled; an indexed image reports the model of its palette.
enum class ColourModel { rgb, gray, cmyk };

// What a file says about its first image without decoding its pixels.
struct ImageProperties {
    int width = 0;   // as stored, before the orientation is applied
    int height = 0;  // as stored
    int orientation = 1;
    int bitsPerComponent = 8;
    ColourModel model = ColourModel::rgb;
    bool indexed = false;
    bool hasAlpha = false;
    std::string iccProfile;   // the embedded profile's bytes, empty when there is none
    std::string profileName;  // that profile's description, empty when there is none
    // The colours use an ITU-R BT.2100 transfer (PQ or HLG), by CICP or by the profile.
    bool usesBT2100Transfer = false;

    bool operator==(const ImageProperties&) const = default;
};

// CICP transfer characteristics (ITU-T H.273) of PQ and HLG.
inline bool isBT2100Transfer(int transferCharacteristics) {
    return transferCharacteristics == 16 || transferCharacteristics == 18;
}

}  // namespace veltrin
