/*
 * Decides from qpdf's JSON view whether a PDF is refused, needs an in-place rewrite, or has
 * nothing that calls for one. The text is parsed by parsedDocument, and the document it returns is
 * what the other checks read, through objectMap where they need single objects. keepsInPlace looks
 * for encryption, sends a FeatureWalk through the whole document and then weighs the actions; a
 * refusal leaves as an exception, while the milder findings are gathered into its result. The
 * functions for the page list, the metadata and the page pixels answer separate questions and
 * share no state with the walk.
 */
#include "VeltrinCore/pdf/PDFInspection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/pdf/BoundedJSON.h"
#include "VeltrinCore/pdf/PDFActions.h"
#include "VeltrinCore/pdf/PDFPagePixels.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin::PDFInspection {
namespace {

using nlohmann::json;

constexpr int numberOverflow = 406;  // nlohmann::json's out_of_range for a number past a double
constexpr const char* notJSON = "qpdf's JSON view of the PDF is not JSON.";

// The presence of one of these keys in a dictionary is enough to mark the document; the value is
// not looked at, so even a /ca of 1 counts.
const std::set<std::string>& ownKeepInPlaceKeys() {
    static const std::set<std::string> keys{"/Metadata",   "/OCProperties", "/PieceInfo",
                                            "/SMask",      "/ca",           "/CA",
                                            "/PageLabels", "/Trans",        "/OpenAction"};
    return keys;
}

// A name the catalogue does not know still refuses, with the too-complex sentence, so a caller can
// rely on never getting control back.
[[noreturn]] void refuseFeature(std::string_view pdfName) {
    const auto feature = Refusals::pdfFeatureFromPDFName(pdfName);
    throw VeltrinError(FailureKind::refusal,
                       feature ? Refusals::sentence(*feature) : Refusals::pdfTooComplex);
}

// Whole numbers written as fractions are accepted: 1200.0 gives 1200, while 0.5, 0 and 40001 give
// nothing. The range is checked before the cast, which keeps the conversion to an integer defined.
std::optional<std::int64_t> wholeSide(const json* value) {
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    const double side = value->get<double>();
    if (std::floor(side) != side || side < 1 || side > mostImageSide)
        return std::nullopt;
    return static_cast<std::int64_t>(side);
}

void requireMeasurableImage(const json& dictionary) {
    const auto width = wholeSide(PDFObjectMap::member(&dictionary, "/Width"));
    const auto height = wholeSide(PDFObjectMap::member(&dictionary, "/Height"));
    // Both sides are at most 40,000 here, so the product stays within 1,600,000,000 and cannot
    // overflow. An image of 8000 by 5000 has exactly 40,000,000 pixels and passes; a missing or
    // unusable side refuses like an oversized one.
    if (!width || !height || *width * *height > mostImagePixels)
        throw VeltrinError(FailureKind::refusal, Refusals::pdfImageTooLarge);
}

bool holdsAny(const json& dictionary, const std::set<std::string>& keys) {
    return std::any_of(dictionary.items().begin(), dictionary.items().end(),
                       [&](const auto& item) { return keys.count(item.key()) > 0; });
}

// Gathers the reference texts, such as "12 0 R", that the entries' own dictionaries give as
// /Group. This must be done before the walk, because the group object may come earlier in key
// order than the dictionary that names it. A group written in place is no text and is left to
// entersGroup.
std::set<std::string> groupReferences(const PDFObjectMap::Map& objects) {
    std::set<std::string> references;
    if (!objects.is_object())
        return references;
    for (const auto& [key, entry] : objects.items()) {
        const auto group =
            PDFObjectMap::text(PDFObjectMap::member(PDFObjectMap::dictionaryOf(entry), "/Group"));
        if (group)
            references.emplace(*group);
    }
    return references;
}

// The document's signature flags are set, or cannot be read.
bool signedFlags(const PDFObjectMap::Map& objects, const json& value) {
    // One reference is followed. If its entry or value is missing, flags still points at the
    // reference string, which is no number, and the document counts as signed.
    const json* flags = &value;
    if (const auto reference = PDFObjectMap::text(flags)) {
        const auto* entry = PDFObjectMap::entry(objects, *reference);
        if (const auto* target = PDFObjectMap::member(entry, "value"))
            flags = target;
    }
    // Either of the two lowest bits is enough: 1, 2 and 3 count as signed, 4 does not.
    const auto bits = flags->is_number() ? PDFObjectMap::integer(flags) : std::nullopt;
    return !bits || (*bits & 3) != 0;
}

// One pass over a document, depth first. It throws at the first thing that refuses and otherwise
// leaves its finding in keepInPlace(), which is complete only once the outermost visit has
// returned. The value count runs on across calls, so a new document needs a new walk.
class FeatureWalk {
  public:
    explicit FeatureWalk(const PDFObjectMap::Map& objects)
        : objects_(objects), groups_(groupReferences(objects)) {}

    // isGroup tells whether this value is, or leads straight to, a transparency group's
    // dictionary; array elements never inherit it. The limits are tested before descending: with
    // the root at depth 0, depth 99 is still visited and depth 100 refuses, as does the 100,000th
    // value.
    void visit(const json& value, int depth, bool isGroup) {
        if (++visited_ > mostValues || depth > deepest)
            throw VeltrinError(FailureKind::refusal, Refusals::pdfTooComplex);
        if (value.is_object())
            visitDictionary(value, depth, isGroup);
        else if (value.is_array())
            for (const auto& element : value)
                visit(element, depth + 1, false);
    }

    bool keepInPlace() const { return keepInPlace_; }

  private:
    void visitDictionary(const json& dictionary, int depth, bool isGroup) {
        if (holdsAny(dictionary, ownKeepInPlaceKeys()) ||
            holdsAny(dictionary, Refusals::pdfKitDropsKeys()))
            keepInPlace_ = true;
        if (PDFObjectMap::text(PDFObjectMap::member(&dictionary, "/Subtype")) == "/Image")
            requireMeasurableImage(dictionary);
        // nlohmann keeps object members sorted by key, the order the walk must take.
        for (const auto& [key, value] : dictionary.items()) {
            // The entry is checked before its value is entered, so a blocking key refuses with its
            // own sentence rather than with that of something nested inside it.
            checkEntry(dictionary, key, value, isGroup);
            visit(value, depth + 1, entersGroup(key, isGroup));
        }
    }

    // Refusing keys are tested before marking ones, so a key found in both sets refuses. The flag
    // is only ever raised, which lets the checks after it still refuse the document.
    void checkEntry(const json& dictionary, const std::string& key, const json& value,
                    bool isGroup) {
        if (Refusals::pdfDocumentKeys().count(key) > 0)
            refuseFeature(key);
        if (Refusals::pdfKeptInPlaceKeys().count(key) > 0)
            keepInPlace_ = true;
        if (key == "/SigFlags" && signedFlags(objects_, value))
            throw VeltrinError(FailureKind::refusal,
                               Refusals::sentence(Refusals::PDFFeature::signature));
        // Empty when the value is no string; the comparisons below then fail without a separate
        // test.
        const auto name = PDFObjectMap::text(&value);
        if (key == "/Subtype" && name &&
            Refusals::pdfAnnotationSubtypes().count(std::string(*name)) > 0)
            refuseFeature(*name);
        if (key == "/S" && name == "/Transparency" && isGroup && isGroupType(dictionary))
            keepInPlace_ = true;
    }

    // /Type may be left out of a group dictionary, so only a different type rules it out.
    static bool isGroupType(const json& dictionary) {
        const auto* type = PDFObjectMap::member(&dictionary, "/Type");
        return type == nullptr || PDFObjectMap::text(type) == "/Group";
    }

    // Follows a group through qpdf's nesting. A /Group written in place is entered by its key. For
    // one named by reference "12 0 R", the key "obj:12 0 R" is found in groups_, its "value" keeps
    // the mark, and the dictionary below it is then checked for /S /Transparency.
    bool entersGroup(const std::string& key, bool isGroup) const {
        if (key == "/Group" || (key == "value" && isGroup))
            return true;
        return key.rfind("obj:", 0) == 0 && groups_.count(key.substr(4)) > 0;
    }

    // Borrowed, so the object map must outlive the walk.
    const PDFObjectMap::Map& objects_;
    std::set<std::string> groups_;
    int visited_ = 0;
    bool keepInPlace_ = false;
};

bool onlyLinksAmongPages(const PDFObjectMap::Map& objects) {
    const auto types = PDFActions::types(objects);
    return std::all_of(types.begin(), types.end(),
                       [](const auto& type) { return type == "/URI" || type == "/GoTo"; });
}

// Links among pages are kept by an in-place rewrite; every other action refuses.
bool weighActions(const PDFObjectMap::Map& objects) {
    const auto feature = PDFActions::refusal(objects);
    if (!feature)
        return false;
    // The feature alone does not settle it: the action types are read as well, and one other than
    // /URI or /GoTo refuses the document.
    if (*feature == Refusals::PDFFeature::pageLinks && onlyLinksAmongPages(objects))
        return true;
    throw VeltrinError(FailureKind::refusal, Refusals::sentence(*feature));
}

}  // namespace

json parsedDocument(std::string_view text) {
    // One level more than the walk allows, so that the walk meets the level it refuses.
    if (auto document = parseBoundedJSON(text, deepest + 2))
        return std::move(*document);
    // The callback discards each parsed value, so this second reading builds no document. The
    // handler for out_of_range must stand before the one for its base class exception, which would
    // otherwise catch the overflowing number too.
    try {
        // Read again keeping nothing, to tell why it was refused.
        const auto kept = json::parse(text, [](int, json::parse_event_t, json&) { return false; });
        (void)kept;
    } catch (const json::out_of_range& error) {
        // qpdf writes a PDF's numbers as the file spells them, and one of more digits than a
        // double holds is no number this view can take.
        if (error.id == numberOverflow)
            throw VeltrinError(FailureKind::refusal, Refusals::pdfLockedOrDamaged);
        throw VeltrinError(FailureKind::internal, notJSON);
    } catch (const json::exception&) {
        throw VeltrinError(FailureKind::internal, notJSON);
    }
    // Reached when the second reading succeeds: the text is valid JSON and only went past the
    // bounds of the first.
    throw VeltrinError(FailureKind::refusal, Refusals::pdfTooComplex);
}

const PDFObjectMap::Map& objectMap(const nlohmann::json& document) {
    // Static because the function returns a reference, which must stay valid after the call.
    static const PDFObjectMap::Map empty = json::object();
    const auto* sections = PDFObjectMap::member(&document, "qpdf");
    if (sections == nullptr || !sections->is_array() || sections->empty())
        return empty;
    const bool allObjects = std::all_of(sections->begin(), sections->end(),
                                        [](const json& section) { return section.is_object(); });
    return allObjects ? sections->back() : empty;
}

// An element without a text "object" is skipped, so the result can be shorter than the array and a
// position in it need not equal the page number.
std::vector<std::string> pageList(const nlohmann::json& document) {
    std::vector<std::string> pages;
    const auto* list = PDFObjectMap::member(&document, "pages");
    if (list == nullptr || !list->is_array())
        return pages;
    for (const auto& page : *list) {
        if (const auto object = PDFObjectMap::text(PDFObjectMap::member(&page, "object")))
            pages.emplace_back(*object);
    }
    return pages;
}

bool keepsInPlace(const nlohmann::json& document) {
    const auto& objects = objectMap(document);
    // An encrypted document's security handler may carry /Perms, which the walk would take for
    // signature permissions; its protection is what keeps a copy from being made.
    const auto* trailer = PDFObjectMap::member(PDFObjectMap::member(&objects, "trailer"), "value");
    if (PDFObjectMap::member(trailer, "/Encrypt") != nullptr)
        refuseFeature("/Encrypt");
    FeatureWalk walk(objects);
    walk.visit(document, 0, false);
    // Runs even when the walk has already marked the document, because it can still refuse.
    // Folding it into the return after || would skip that check.
    const bool links = weighActions(objects);
    return walk.keepInPlace() || links;
}

std::optional<std::pair<std::string, std::string>> metadataObject(
    const PDFObjectMap::Map& objects) {
    const auto* trailer = PDFObjectMap::member(PDFObjectMap::member(&objects, "trailer"), "value");
    const auto root = PDFObjectMap::text(PDFObjectMap::member(trailer, "/Root"));
    if (!root)
        return std::nullopt;
    const auto* catalogue = PDFObjectMap::member(PDFObjectMap::entry(objects, *root), "value");
    const auto metadata = PDFObjectMap::text(PDFObjectMap::member(catalogue, "/Metadata"));
    if (!metadata)
        return std::nullopt;
    std::vector<std::string> pieces;
    std::string piece;
    // The added space flushes the last piece. "7 0 R" splits into "7", "0" and "R" and gives the
    // pair "7", "0"; repeated spaces make no empty pieces.
    for (const char c : std::string(*metadata) + " ") {
        if (c != ' ') {
            piece += c;
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (pieces.size() != 3)
        return std::nullopt;
    return std::pair(pieces[0], pieces[1]);
}

// A plain, case-sensitive text search: one marker anywhere is enough, and the XML is not parsed.
bool declaresArchival(std::string_view metadata) {
    static constexpr std::array<std::string_view, 4> markers{"pdfaid:part", "pdfaid:conformance",
                                                             "pdfxid:", "GTS_PDFXVersion"};
    return std::any_of(markers.begin(), markers.end(), [&](std::string_view marker) {
        return metadata.find(marker) != std::string_view::npos;
    });
}

void requireDrawablePages(const std::vector<std::int64_t>& pagePixels) {
    for (std::size_t index = 0; index < pagePixels.size(); ++index) {
        const auto pixels = pagePixels[index];
        if (pixels <= PDFPagePixels::perPageCeiling)
            continue;
        // Rounds to the nearest million: 1,499,999 gives 1 and 1,500,000 gives 2. Near the top of
        // the 64-bit range adding the half would overflow, so the largest whole count is used
        // instead.
        const auto megapixels =
            pixels > INT64_MAX - 500'000 ? INT64_MAX / 1'000'000 : (pixels + 500'000) / 1'000'000;
        throw VeltrinError(
            FailureKind::refusal,
            Refusals::pdfPageTooDetailed(static_cast<std::int64_t>(index) + 1, megapixels,
                                         PDFPagePixels::perPageCeiling / 1'000'000));
    }
}

}  // namespace veltrin::PDFInspection
