#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VeltrinCore/pdf/PDFObjectMap.h"

namespace veltrin {

// One JPEG image XObject the in-place ladder may replace.
struct PDFImageCandidate {
    std::string reference;      // "12 0 R"
    nlohmann::json dictionary;  // the stream dictionary exactly as written in the object map
    std::int64_t width = 0;
    std::int64_t height = 0;
    int components = 0;                // 1 or 3
    std::int64_t storedBytes = 0;      // "/Length", 0 when missing or unreadable
    bool hasSoftMask = false;          // an acceptable "/SMask"
    std::vector<std::string> filters;  // in order; the last one "/DCTDecode" or "/DCT"

    // The dictionary for the replacement stream: without "/Filter", "/DecodeParms" and
    // "/Length", and with "/Filter" "/DCTDecode", the form the graph proof accepts for a
    // declared replacement.
    nlohmann::json replacementDictionary() const;
};

// Which image XObjects of a document the ladder may touch at all: plain JPEGs (at most wrapped
// in ASCII85 or ASCIIHex, 8 bits, gray or RGB, default decoding, nothing attached the ladder
// could not keep), and for every other image the reason it was passed over. Pure; never fails.
namespace PDFImageCandidates {

// The general lossless filters, full and abbreviated names.
const std::set<std::string>& wrappers();

struct Skipped {
    std::int64_t count = 0;
    std::int64_t bytes = 0;  // the sum of the images' stored bytes, held at the 64-bit end
    bool operator==(const Skipped&) const = default;
};

struct Scan {
    std::vector<PDFImageCandidate> candidates;  // by object key in ascending text order
    std::map<std::string, Skipped> skipped;     // by reason ("a mask", "too small" …)
};

// Images whose sides are below `minSide` are "too small"; above `maxPixels`, "over 40 MP"
// whatever the figure. Numbers beyond the 64-bit range count as missing.
Scan scan(const PDFObjectMap::Map& objects, std::int64_t minSide, std::int64_t maxPixels);

}  // namespace PDFImageCandidates

}  // namespace veltrin
