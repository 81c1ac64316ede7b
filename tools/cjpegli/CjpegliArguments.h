#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace veltrin {

// The part of cjpegli's command line the worker uses, and its translation for mozjpeg's cjpeg:
//   cjpegli INPUT OUTPUT [--quiet] [-q Q] [--chroma_subsampling=444|422|440|420]
//           [-x icc_pathname=PROFILE]
// Options may come before, between or after the two paths; "--quality" and the chroma option
// also take their value as the next argument.
struct CjpegliArguments {
    std::string input;
    std::string output;
    int quality = 90;  // cjpegli's default
    // cjpeg's "-sample" value; cjpegli keeps full-resolution chroma unless told otherwise.
    std::string sampling = "1x1";
    std::string iccProfile;  // empty: none

    // Throws std::invalid_argument with one sentence for an unknown option or "-x" key, a
    // quality that is not a whole number from 1 to 100, an unknown subsampling, a missing
    // value, or not exactly two paths.
    static CjpegliArguments parse(const std::vector<std::string>& arguments);

    // cjpeg's arguments after its program name:
    //   -quality Q -sample S [-icc PROFILE] -outfile OUTPUT INPUT
    std::vector<std::string> cjpegArguments() const;
};

}  // namespace veltrin
