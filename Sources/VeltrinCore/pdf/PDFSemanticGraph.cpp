#include "VeltrinCore/pdf/PDFSemanticGraph.h"

#include <array>
#include <system_error>

#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/pdf/BoundedJSON.h"
#include "VeltrinCore/pdf/GraphComparison.h"
#include "VeltrinCore/pdf/IllustratorSharingCopy.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/FileContents.h"
#include "VeltrinPlatform/StreamDataFile.h"

namespace veltrin {

namespace {

using nlohmann::json;

constexpr const char* unverifiable = "Could not verify PDF object structure.";
// A value nested deeper than this inside qpdf's JSON lies beyond the depth at which the
// comparison gives up, wherever it is reached from.
constexpr int deepestJSON = PDFSemanticGraph::deepest + 11;

std::string structureText(const std::filesystem::path& file) {
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    if (!error && size > static_cast<std::uintmax_t>(PDFSemanticGraph::mostJSONBytes))
        throw VeltrinError(unverifiable);
    auto text = requiredContentsOf(file);
    if (text.size() > static_cast<std::size_t>(PDFSemanticGraph::mostJSONBytes))
        throw VeltrinError(unverifiable);
    return text;
}

// The qpdf array's two members: the header and the object map.
std::pair<json, json> headerAndObjects(std::string_view text) {
    auto root = parseBoundedJSON(text, deepestJSON);
    if (!root || !root->is_object())
        throw VeltrinError(unverifiable);
    auto qpdf = root->find("qpdf");
    if (qpdf == root->end() || !qpdf->is_array() || qpdf->size() != 2 || !(*qpdf)[0].is_object() ||
        !(*qpdf)[1].is_object())
        throw VeltrinError(unverifiable);
    return {std::move((*qpdf)[0]), std::move((*qpdf)[1])};
}

std::string versionOf(const json& header) {
    auto jsonVersion = header.find("jsonversion");
    auto pdfVersion = header.find("pdfversion");
    if (jsonVersion == header.end() || !jsonVersion->is_number_integer() || *jsonVersion != 2 ||
        pdfVersion == header.end() || !pdfVersion->is_string())
        throw VeltrinError(unverifiable);
    return pdfVersion->get<std::string>();
}

// Replaces every stream's data file by the digest of its data, counting the bytes hashed.
class StreamDigests {
  public:
    StreamDigests(const std::filesystem::path& directory, std::string_view prefix)
        : directory_(directory), prefix_(prefix) {}

    void replaceIn(json& objects) {
        for (auto& [key, entry] : objects.items()) {
            if (entry.is_object() && entry.contains("stream") && entry["stream"].is_object())
                entry = json{{"stream", digested(std::move(entry["stream"]))}};
        }
    }

  private:
    json digested(json stream) {
        auto datafile = stream.find("datafile");
        if (datafile == stream.end() || !datafile->is_string())
            throw VeltrinError("Missing PDF stream proof.");
        std::filesystem::path path = datafile->get<std::string>();
        StreamDataFile file(path, directory_, prefix_);
        total_ += file.size();
        if (total_ > PDFSemanticGraph::mostStreamBytes)
            throw VeltrinError(Refusals::pdfImagesTooLargeToVerify);
        stream.erase("datafile");
        stream["sha256"] = descriptorSHA256Hex(file.descriptor(), path);
        return stream;
    }

    std::filesystem::path directory_;
    std::string prefix_;
    std::int64_t total_ = 0;
};

bool acceptableVersionRise(const std::string& original, const std::string& copy) {
    static const std::array<const char*, 5> belowObjectStreams{"1.0", "1.1", "1.2", "1.3", "1.4"};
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
    json trailer = *value;
    for (const char* key : {"/Size", "/Prev", "/XRefStm", "/ID"})
        trailer.erase(key);
    if (trailer.value("/Type", json()) == "/XRef") {
        for (const char* key : {"/Type", "/W", "/Index", "/Filter", "/DecodeParms", "/Length"})
            trailer.erase(key);
    }
    return trailer;
}

}  // namespace

PDFSemanticGraph::PDFSemanticGraph(nlohmann::json objects, std::string version)
    : objects_(std::move(objects)), version_(std::move(version)) {}

PDFSemanticGraph PDFSemanticGraph::read(const std::filesystem::path& json,
                                        const std::filesystem::path& streamDirectory,
                                        std::string_view streamPrefix) {
    auto [header, objects] = headerAndObjects(structureText(json));
    auto version = versionOf(header);
    StreamDigests(streamDirectory, streamPrefix).replaceIn(objects);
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
