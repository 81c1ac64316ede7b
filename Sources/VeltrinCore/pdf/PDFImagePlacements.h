#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/pdf/ContentTokenizer.h"
#include "VeltrinCore/pdf/PDFObjectMap.h"

// Every drawing of every image XObject on a document's pages: the content streams and the form
// XObjects they draw are walked following the transformation matrix through q, Q and cm, and
// each Do of an image is recorded with its page, its box in default user space and its
// resolution as drawn. Pure: nothing is thrown or written; safe from any thread.
namespace veltrin::PDFImagePlacements {

struct Placement {
    int page = 0;                  // index into the page list given to `find`
    std::array<double, 4> bbox{};  // min x, min y, max x, max y in the page's default space
    double dpiX = 0;               // image samples per inch along the image's width
    double dpiY = 0;               // and along its height, as drawn
    bool operator==(const Placement&) const = default;
};

struct Result {
    std::map<std::string, std::vector<Placement>> placements;  // by image reference
    std::vector<std::string> problems;  // one sentence per place the walk could not read
    std::map<std::string, int> sites;   // by image reference: distinct XObject entries used
    bool operator==(const Result&) const = default;
};

using Matrix = std::array<double, 6>;

// The decoded data of a content stream or form by its reference; nullptr when unreadable. The
// data must outlive the call of `find`.
using Content = std::function<const std::vector<std::uint8_t>*(const std::string& reference)>;

// Walks every page in order. A page whose content cannot be gathered reports "page <i>
// content unreadable", a form whose content cannot be read "form <ref> unreadable", a form at
// the 13th level "form nesting over 12"; the rest of the document is still walked. The walk is
// bounded: past 10,000 form drawings ("form drawings over 10000") or 1,000,000 image drawings
// ("image drawings over 1000000") it reads no further and says so once.
Result find(const PDFObjectMap::Map& objects, const std::vector<std::string>& pages,
            const Content& content);

// How often every reference string occurs as a value anywhere in the map (keys never count).
std::map<std::string, int> referenceCounts(const PDFObjectMap::Map& objects);

// The value when it is a reference string, else nothing.
const nlohmann::json* isReference(const nlohmann::json* value);
// A JSON number (never a truth value) as a double.
std::optional<double> number(const nlohmann::json* value);
// m × n in the row-vector convention of PDF: m applied first, then n.
Matrix multiply(const Matrix& m, const Matrix& n);

}  // namespace veltrin::PDFImagePlacements
