/*
 * Turns qpdf's JSON into a graph that can be compared, and compares two such graphs. Building goes
 * through size check, bounded parse, shape check and version check before any stream file is
 * opened; a failed check throws, so no partial graph gets out. Comparing settles the versions
 * first, then strips both trailers and hands them to GraphComparison as the starting point of its
 * walk.
 */
#include "VeltrinCore/pdf/PDFSemanticGraph.h"

#include <array>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/pdf/BoundedJSON.h"
#include "VeltrinCore/pdf/GraphComparison.h"
#include "VeltrinCore/pdf/IllustratorSharingCopy.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

using nlohmann::json;

constexpr const char* unverifiable = PDFSemanticGraph::unverifiable;
// A value nested deeper than this inside qpdf's JSON lies beyond the depth at which the
// comparison gives up, wherever it is reached from.
constexpr int deepestJSON = PDFSemanticGraph::deepest + 11;

// The qpdf array's two members: the header and the object map.
std::pair<json, json> headerAndObjects(std::string_view text) {
    // The limit is 199 + 11 = 210 levels, applied while parsing.
    auto root = parseBoundedJSON(text, deepestJSON);
    if (!root || !root->is_object())
        throw VeltrinError(FailureKind::internal, unverifiable);
    auto qpdf = root->find("qpdf");
    if (qpdf == root->end() || !qpdf->is_array() || qpdf->size() != 2 || !(*qpdf)[0].is_object() ||
        !(*qpdf)[1].is_object())
        throw VeltrinError(FailureKind::internal, unverifiable);
    // Both members are moved out of the local `root`, which spares a second copy of a large object
    // map.
    return {std::move((*qpdf)[0]), std::move((*qpdf)[1])};
}

std::string versionOf(const json& header) {
    auto jsonVersion = header.find("jsonversion");
    auto pdfVersion = header.find("pdfversion");
    // The header's version must be the integer 2; a floating-point 2.0 is refused as well.
    if (jsonVersion == header.end() || !jsonVersion->is_number_integer() || *jsonVersion != 2 ||
        pdfVersion == header.end() || !pdfVersion->is_string())
        throw VeltrinError(FailureKind::internal, unverifiable);
    return pdfVersion->get<std::string>();
}

// Replaces every stream's data file by the digest of its data, counting the bytes hashed.
class StreamDigests {
  public:
    explicit StreamDigests(const PDFSemanticGraph::OpenStreamData& open) : open_(open) {}

    void replaceIn(json& objects) {
        for (auto& [key, entry] : objects.items()) {
            // Entries without a stream object, such as the trailer, stay as they are. A stream
            // entry is rebuilt with "stream" as its only member, so anything beside it is dropped.
            if (entry.is_object() && entry.contains("stream") && entry["stream"].is_object())
                entry = json{{"stream", digested(std::move(entry["stream"]))}};
        }
    }

  private:
    json digested(json stream) {
        auto datafile = stream.find("datafile");
        if (datafile == stream.end() || !datafile->is_string())
            throw VeltrinError(FailureKind::internal, "Missing PDF stream proof.");
        auto data = open_(datafile->get<std::string>());
        // The size is added before hashing. With files of 150,000,000 and 60,000,000 bytes the
        // total reaches 210,000,000 at the second, which is refused before its data is read.
        total_ += data->size();
        if (total_ > PDFSemanticGraph::mostStreamBytes)
            throw VeltrinError(FailureKind::refusal, Refusals::pdfImagesTooLargeToVerify);
        // The path goes and the digest takes its place, so equal data compares equal wherever its
        // file lay. `data` is released on return, so one file at a time is held here.
        stream.erase("datafile");
        stream["sha256"] = data->sha256();
        return stream;
    }

    const PDFSemanticGraph::OpenStreamData& open_;
    std::int64_t total_ = 0;
};

bool acceptableVersionRise(const std::string& original, const std::string& copy) {
    static const std::array<const char*, 5> belowObjectStreams{"1.0", "1.1", "1.2", "1.3", "1.4"};
    // PDF 1.5 brought in object streams, so a rewrite that uses them has to raise an older
    // version. From "1.4" to "1.5" is accepted; "1.4" to "1.6" or "1.6" to "1.5" is not. Equal
    // versions are the caller's case.
    if (copy != "1.5")
        return false;
    for (const char* version : belowObjectStreams) {
        if (original == version)
            return true;
    }
    return false;
}

// The trailer without the entries every rewrite changes; nothing when there is none.
std::optional<json> normalisedTrailer(const json& objects) {
    auto entry = objects.find("trailer");
    if (entry == objects.end() || !entry->is_object())
        return std::nullopt;
    auto value = entry->find("value");
    if (value == entry->end() || !value->is_object())
        return std::nullopt;
    // Works on a copy, because the graph must stay unchanged for other comparisons.
    json trailer = *value;
    for (const char* key : {"/Size", "/Prev", "/XRefStm", "/ID"})
        trailer.erase(key);
    // When the trailer comes from a cross-reference stream, it also carries that stream's own
    // entries, which describe the file layout. In a plain trailer these keys are kept and
    // compared.
    if (trailer.value("/Type", json()) == "/XRef") {
        for (const char* key : {"/Type", "/W", "/Index", "/Filter", "/DecodeParms", "/Length"})
            trailer.erase(key);
    }
    return trailer;
}

}  // namespace

PDFSemanticGraph::PDFSemanticGraph(nlohmann::json objects, std::string version)
    : objects_(std::move(objects)), version_(std::move(version)) {}

PDFSemanticGraph PDFSemanticGraph::fromJSON(std::string_view json, const OpenStreamData& open) {
    if (json.size() > static_cast<std::size_t>(mostJSONBytes))
        throw VeltrinError(FailureKind::internal, unverifiable);
    auto [header, objects] = headerAndObjects(json);
    auto version = versionOf(header);
    // The temporary starts its byte total at zero, so the limit applies to each graph separately.
    StreamDigests(open).replaceIn(objects);
    return PDFSemanticGraph(std::move(objects), std::move(version));
}

std::optional<std::string> PDFSemanticGraph::mismatch(const PDFSemanticGraph& copy,
                                                      const Replacements& replacing) const {
    if (version_ != copy.version_ && !acceptableVersionRise(version_, copy.version_))
        return "the PDF version differs";
    auto originalTrailer = normalisedTrailer(objects_);
    auto copyTrailer = normalisedTrailer(copy.objects_);
    if (!originalTrailer || !copyTrailer)
        return "no trailer";
    return GraphComparison(objects_, copy.objects_, replacing)
        .run(*originalTrailer, *copyTrailer, "trailer");
}

std::optional<PDFSemanticGraph::SharingCopy> PDFSemanticGraph::illustratorSharingCopy() const {
    return IllustratorSharingCopy::of(*this);
}

}  // namespace veltrin
