#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrin {

// The part of libavif 1.x avifenc's command line the worker uses, and its translation for
// libavif 0.11's avifenc, which has quantizer ranges instead of quality settings:
//   avifenc [--no-overwrite] [-q Q] [--qalpha Q] [-s S] [-j J] [-y FORMAT] [--cicp P/T/M]
//           [-a KEY=VALUE]... INPUT OUTPUT
struct AvifencArguments {
    std::string input;
    std::string output;
    bool noOverwrite = false;
    std::optional<int> quality;       // 0–100, colour planes
    std::optional<int> alphaQuality;  // 0–100, alpha plane
    // Options both versions spell alike, in the order given: -s, -j, -y, --cicp and -a.
    std::vector<std::string> passedOn;

    // Throws std::invalid_argument with one sentence for an unknown option, a quality that is
    // not a whole number from 0 to 100, a missing value, or not exactly two paths.
    static AvifencArguments parse(const std::vector<std::string>& arguments);

    // libavif 1.x's mapping of a 0–100 quality to the 0–63 quantizer scale.
    static int quantizerFor(int quality) { return ((100 - quality) * 63 + 50) / 100; }

    // The older avifenc's arguments after its program name: each quality as a fixed quantizer
    // ("--min Q --max Q", "--minalpha Q --maxalpha Q"), then the options passed on, then the two
    // paths. "tune=iq" becomes "tune=ssim": this libaom does not have the first and would
    // refuse the whole encode.
    std::vector<std::string> olderArguments() const;
};

}  // namespace veltrin
