#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinCore/pdf/PDFObjectMap.h"

// Which streams of a PDF the in-place ladder asks qpdf for, in which batches, and where qpdf
// says it wrote their data. Pure; safe from any thread.
namespace veltrin::LadderStreams {

// qpdf's arguments (after "--warning-exit-0") that write the JSON view of the objects
// `references` names, their stream data in files named from `streamPrefix` and decoded to
// `decodeLevel`, for the document `source`.
std::vector<std::string> extractArguments(const std::vector<std::string>& references,
                                          std::string_view decodeLevel,
                                          const std::string& streamPrefix,
                                          const std::string& source);

// The data file qpdf names for each reference, in the JSON it wrote ({"qpdf": [..., objects]});
// references without one are left out, and a JSON of any other shape gives nothing at all.
std::map<std::string, std::string> dataFiles(const nlohmann::json& written,
                                             const std::vector<std::string>& references);

// A page content stream or form XObject the placement walk reads.
struct ContentStream {
    std::string reference;
    std::int64_t length = 0;  // "/Length", 0 when it is no number
    bool operator==(const ContentStream&) const = default;
};

// The content streams of `pages` (a "/Contents" stream, array or reference to an array) and
// every form XObject, in ascending reference order, keeping only those whose filters are all
// lossless wrappers that qpdf decodes.
std::vector<ContentStream> contentStreams(const PDFObjectMap::Map& objects,
                                          const std::vector<std::string>& pages);

// The streams to read in qpdf runs of at most 400 streams and 32,000,000 stored bytes (one
// larger stream forms a batch alone); streams over 16,000,000 bytes are never read.
std::vector<std::vector<std::string>> contentBatches(const std::vector<ContentStream>& streams);

// The positions of images to stage, in batches of at most 200 and 48,000,000 stored bytes (one
// larger image forms a batch alone), in order.
std::vector<std::vector<std::size_t>> stagingBatches(const std::vector<std::int64_t>& storedBytes);

inline constexpr std::int64_t mostContentStreamBytes = 16'000'000;
inline constexpr std::int64_t mostDecodedContentBytes = 64'000'000;

}  // namespace veltrin::LadderStreams
