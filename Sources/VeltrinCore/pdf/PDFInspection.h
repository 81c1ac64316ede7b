#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "VeltrinCore/pdf/PDFObjectMap.h"

// The checks a PDF must pass before any copy of it is made, read from qpdf's JSON view of the
// document without stream data (`qpdf --json --json-stream-data=none`): the features a copy
// could break refuse it, the features only an in-place rewrite keeps mark it. Each check throws
// VeltrinError with the catalogue's sentence for the first thing it refuses. The walk recurses
// at most `deepest` levels and counts every value against one limit, so a hostile document
// costs bounded time and stack. Pure; safe from any thread.
namespace veltrin::PDFInspection {

inline constexpr int mostValues = 99'999;
inline constexpr int deepest = 99;
inline constexpr std::int64_t mostImageSide = 40'000;
inline constexpr std::int64_t mostImagePixels = 40'000'000;

// qpdf's JSON view parsed. Throws VeltrinError: the too-complex refusal for a text that nests
// deeper than the walk follows, the locked-or-damaged refusal for one holding a number no double
// holds (the file's own), and an internal failure for one that is no JSON at all (qpdf itself
// went wrong: nothing the user's file says).
nlohmann::json parsedDocument(std::string_view text);

// The object map: the last element of the "qpdf" array when every element is an object, else
// an empty map. Borrowed from `document`.
const PDFObjectMap::Map& objectMap(const nlohmann::json& document);

// The "object" of every element of the top-level "pages" array that names one, in page order.
std::vector<std::string> pageList(const nlohmann::json& document);

// Refuses an encrypted document for its protection; then walks the whole document (every
// top-level section counts against the value limit) for blocking keys, annotation subtypes,
// signature flags and oversized images, and weighs the document's actions. True when the document
// holds something only an in-place rewrite keeps.
bool keepsInPlace(const nlohmann::json& document);

// The object number and generation of the catalogue's metadata stream, when there is one.
std::optional<std::pair<std::string, std::string>> metadataObject(const PDFObjectMap::Map& objects);

// Whether the metadata text declares PDF/A or PDF/X conformance.
bool declaresArchival(std::string_view metadata);

// Refuses the first page, in page order, that draws more image pixels than a page may.
void requireDrawablePages(const std::vector<std::int64_t>& pagePixels);

}  // namespace veltrin::PDFInspection
