#include "VeltrinCore/pdf/PDFImageCandidates.h"

#include <algorithm>
#include <optional>

#include "VeltrinCore/pdf/PDFStreamWrappers.h"

namespace veltrin {

namespace {

using nlohmann::json;
using PDFObjectMap::member;

constexpr int mostReferenceSteps = 16;

class ImageScan {
  public:
    explicit ImageScan(const json& objects) : objects_(objects) {}

    const json* resolve(const json* value) const {
        return PDFObjectMap::follow(objects_, value, mostReferenceSteps);
    }

    std::optional<std::int64_t> integer(const json* value) const {
        return PDFObjectMap::integer(resolve(value));
    }

    const json* streamDictionary(const json* reference) const {
        if (reference == nullptr || !reference->is_string())
            return nullptr;
        const auto* found = PDFObjectMap::entry(objects_, reference->get<std::string>());
        return found == nullptr ? nullptr : PDFObjectMap::streamDictionaryOf(*found);
    }

    std::optional<int> components(const json* colourSpace) const {
        const auto* space = resolve(colourSpace);
        if (space != nullptr && *space == "/DeviceGray")
            return 1;
        if (space != nullptr && *space == "/DeviceRGB")
            return 3;
        if (space == nullptr || !space->is_array() || space->size() != 2 ||
            (*space)[0] != "/ICCBased" || !PDFObjectMap::isReference((*space)[1]))
            return std::nullopt;
        auto n = PDFObjectMap::number(member(streamDictionary(&(*space)[1]), "/N"));
        return n == 1.0 || n == 3.0 ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
    }

    // The filter names in order; nothing when the list is malformed.
    std::optional<std::vector<std::string>> filters(const json& dictionary) const {
        const auto* filter = member(&dictionary, "/Filter");
        if (filter == nullptr)
            return std::vector<std::string>{};
        filter = resolve(filter);
        if (filter != nullptr && filter->is_string())
            return std::vector<std::string>{filter->get<std::string>()};
        if (filter == nullptr || !filter->is_array())
            return std::nullopt;
        std::vector<std::string> names;
        for (const auto& name : *filter) {
            if (!name.is_string())
                return std::nullopt;
            names.push_back(name.get<std::string>());
        }
        return names;
    }

    bool hasDefaultDecode(const json& dictionary, int components) const {
        const auto* decode = resolve(member(&dictionary, "/Decode"));
        if (decode == nullptr)
            return true;
        if (!decode->is_array() || decode->size() != static_cast<std::size_t>(2 * components))
            return false;
        for (std::size_t i = 0; i < decode->size(); ++i) {
            if (PDFObjectMap::number(resolve(&(*decode)[i])) != static_cast<double>(i % 2))
                return false;
        }
        return true;
    }

    bool hasNoDecodeParms(const json& dictionary) const {
        const auto* parms = resolve(member(&dictionary, "/DecodeParms"));
        return parms == nullptr ||
               (parms->is_array() && std::all_of(parms->begin(), parms->end(),
                                                 [](const json& p) { return p.is_null(); }));
    }

    // Absent, or a reference to a stream without /Matte.
    std::optional<bool> softMask(const json& dictionary) const {
        const auto* mask = member(&dictionary, "/SMask");
        if (mask == nullptr)
            return false;
        const auto* maskDictionary =
            PDFObjectMap::isReference(*mask) ? streamDictionary(mask) : nullptr;
        if (maskDictionary == nullptr || maskDictionary->contains("/Matte"))
            return std::nullopt;
        return true;
    }

  private:
    const json& objects_;
};

// Every image's stream dictionary, by object key in ascending text order.
std::vector<std::pair<std::string, const json*>> images(const json& objects) {
    std::vector<std::pair<std::string, const json*>> found;
    for (const auto& [key, entry] : objects.items()) {
        if (!key.starts_with("obj:") || !entry.is_object())
            continue;
        const auto* dictionary = PDFObjectMap::streamDictionaryOf(entry);
        if (dictionary != nullptr && dictionary->value("/Subtype", json()) == "/Image")
            found.emplace_back(key, dictionary);
    }
    return found;
}

std::set<std::string> maskTargets(const std::vector<std::pair<std::string, const json*>>& all) {
    std::set<std::string> targets;
    for (const auto& [key, dictionary] : all) {
        for (const char* name : {"/SMask", "/Mask"}) {
            const auto* mask = member(dictionary, name);
            if (mask != nullptr && PDFObjectMap::isReference(*mask))
                targets.insert(mask->get<std::string>());
        }
    }
    return targets;
}

bool contains(const std::vector<std::string>& filters, const char* name) {
    return std::find(filters.begin(), filters.end(), name) != filters.end();
}

// The reason a filter list that does not end in a DCT filter is passed over.
std::string notDCTReason(const std::vector<std::string>& filters) {
    if (contains(filters, "/JPXDecode"))
        return "JPX";
    if (contains(filters, "/JBIG2Decode"))
        return "JBIG2";
    if (std::any_of(filters.begin(), filters.end(),
                    [](const auto& f) { return f.starts_with("/CCITT") || f == "/CCF"; }))
        return "CCITT";
    const auto& lossless = PDFImageCandidates::wrappers();
    if (std::all_of(filters.begin(), filters.end(),
                    [&](const auto& f) { return lossless.contains(f); }))
        return "lossless (not in this slice)";
    return "filter";
}

bool isDCT(const std::string& filter) {
    return filter == "/DCTDecode" || filter == "/DCT";
}

bool onlySupportedWrappers(const std::vector<std::string>& filters) {
    const auto& supported = PDFStreamWrappers::supported();
    return std::all_of(filters.begin(), filters.end() - 1,
                       [&](const auto& f) { return supported.contains(f); });
}

// Width × height within `maxPixels`; a product beyond the 64-bit range is above it.
bool withinPixels(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    std::int64_t pixels = 0;
    return !__builtin_mul_overflow(width, height, &pixels) && pixels <= maxPixels;
}

// Files one image as a candidate or under the first test it fails.
class Verdicts {
  public:
    Verdicts(const ImageScan& scan, const std::set<std::string>& masks, std::int64_t minSide,
             std::int64_t maxPixels)
        : scan_(scan), masks_(masks), minSide_(minSide), maxPixels_(maxPixels) {}

    // The reason the image is passed over, or nothing with `candidate` filled in.
    std::optional<std::string> judge(const json& d, PDFImageCandidate& candidate) const {
        if (masks_.contains(candidate.reference))
            return "a mask";
        if (member(&d, "/ImageMask") != nullptr && *member(&d, "/ImageMask") == true)
            return "stencil mask";
        auto filters = scan_.filters(d);
        if (!filters)
            return "filter";
        if (filters->empty())
            return "lossless (not in this slice)";
        if (!isDCT(filters->back()))
            return notDCTReason(*filters);
        if (!onlySupportedWrappers(*filters))
            return "filter";
        candidate.filters = *filters;
        return judgeSamples(d, candidate);
    }

  private:
    std::optional<std::string> judgeSamples(const json& d, PDFImageCandidate& candidate) const {
        if (scan_.integer(member(&d, "/BitsPerComponent")) != 8)
            return "not 8-bit";
        auto components = scan_.components(member(&d, "/ColorSpace"));
        if (!components)
            return "colour space";
        candidate.components = *components;
        if (!scan_.hasDefaultDecode(d, *components))
            return "Decode array";
        const auto* mask = scan_.resolve(member(&d, "/Mask"));
        if (mask != nullptr && mask->is_array())
            return "colour-key mask";
        if (d.contains("/Alternates") || d.contains("/OPI"))
            return "Alternates or OPI";
        if (!scan_.hasNoDecodeParms(d))
            return "DecodeParms";
        return judgeAttachments(d, candidate);
    }

    std::optional<std::string> judgeAttachments(const json& d, PDFImageCandidate& candidate) const {
        auto softMask = scan_.softMask(d);
        if (!softMask)
            return "soft mask with Matte";
        candidate.hasSoftMask = *softMask;
        if (d.contains("/SMaskInData"))
            return "SMaskInData";
        auto width = scan_.integer(member(&d, "/Width"));
        auto height = scan_.integer(member(&d, "/Height"));
        if (!width || !height || *width < minSide_ || *height < minSide_)
            return "too small";
        if (!withinPixels(*width, *height, maxPixels_))
            return "over 40 MP";
        candidate.width = *width;
        candidate.height = *height;
        return std::nullopt;
    }

    const ImageScan& scan_;
    const std::set<std::string>& masks_;
    std::int64_t minSide_;
    std::int64_t maxPixels_;
};

void fileUnder(PDFImageCandidates::Skipped& skipped, std::int64_t bytes) {
    ++skipped.count;
    if (__builtin_add_overflow(skipped.bytes, bytes, &skipped.bytes))
        skipped.bytes = INT64_MAX;
}

}  // namespace

json PDFImageCandidate::replacementDictionary() const {
    json replacement = dictionary;
    for (const char* key : {"/Filter", "/DecodeParms", "/Length"})
        replacement.erase(key);
    replacement["/Filter"] = "/DCTDecode";
    return replacement;
}

namespace PDFImageCandidates {

const std::set<std::string>& wrappers() {
    static const std::set<std::string> names{"/FlateDecode",     "/Fl",  "/LZWDecode",      "/LZW",
                                             "/ASCII85Decode",   "/A85", "/ASCIIHexDecode", "/AHx",
                                             "/RunLengthDecode", "/RL"};
    return names;
}

Scan scan(const PDFObjectMap::Map& objects, std::int64_t minSide, std::int64_t maxPixels) {
    ImageScan reader(objects);
    auto all = images(objects);
    auto masks = maskTargets(all);
    Verdicts verdicts(reader, masks, minSide, maxPixels);
    Scan result;
    for (const auto& [key, dictionary] : all) {
        PDFImageCandidate candidate;
        candidate.reference = key.substr(4);
        candidate.dictionary = *dictionary;
        candidate.storedBytes =
            std::max<std::int64_t>(reader.integer(member(dictionary, "/Length")).value_or(0), 0);
        if (auto reason = verdicts.judge(*dictionary, candidate))
            fileUnder(result.skipped[*reason], candidate.storedBytes);
        else
            result.candidates.push_back(std::move(candidate));
    }
    return result;
}

}  // namespace PDFImageCandidates

}  // namespace veltrin
