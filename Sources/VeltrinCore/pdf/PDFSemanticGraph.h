#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veltrin {

// Every object of a document as qpdf's JSON view gives it, with the data of each stream
// replaced by its SHA-256 digest, so that a rewritten copy can be proven to keep everything of
// its original but the image streams it declares replaced. Immutable once built; safe to share
// between threads, and several comparisons may run at once.
class PDFSemanticGraph {
  public:
    // A declared new content for one image stream of the original: the SHA-256 of the JPEG
    // bytes the copy's stream must carry, as 64 lower-case hexadecimal digits.
    struct StreamReplacement {
        std::string sha256;
        bool operator==(const StreamReplacement&) const = default;
    };
    // Keyed by the reference string as written in the original's values ("12 0 R").
    using Replacements = std::map<std::string, StreamReplacement>;
    struct SharingCopy;

    // `objects` is an object map whose stream entries hold only "stream" with "dict" and
    // "sha256"; `version` the header version, for example "1.7".
    PDFSemanticGraph(nlohmann::json objects, std::string version);

    // One stream's data file, opened once by the caller's file layer for as long as it lives.
    class StreamData {
      public:
        virtual ~StreamData() = default;
        // Bytes in the file as opened.
        virtual std::int64_t size() const = 0;
        // The SHA-256 of the data as 64 lower-case hexadecimal digits, read in pieces (the data
        // never enters memory whole). Throws the file layer's error when a read fails.
        virtual std::string sha256() = 0;
    };
    // Opens the data file a stream's "datafile" names; throws when it must not be read.
    using OpenStreamData = std::function<std::unique_ptr<StreamData>(const std::string& datafile)>;

    // The graph of the JSON that `qpdf --json --json-key=qpdf --json-stream-data=file` wrote,
    // each stream's data file opened through `open`. Digests of two graphs are comparable only
    // when both were written with the same decode level. Throws VeltrinError: `unverifiable`
    // for a text over 20,000,000 bytes, one that does not parse, nests deeper than any proof
    // could follow, or lacks the qpdf array of a version-2 header and an object map; "Missing
    // PDF stream proof." for a stream without a data file; Refusals::pdfImagesTooLargeToVerify
    // when the data files exceed 200,000,000 bytes in total, before the one that passes the
    // total is read. Passes on what `open` and StreamData throw.
    static PDFSemanticGraph fromJSON(std::string_view json, const OpenStreamData& open);

    const nlohmann::json& objects() const { return objects_; }
    const std::string& version() const { return version_; }

    // Nothing when `copy` keeps everything of this graph (the original) reachable from the
    // trailer: objects may be renumbered one-to-one, the version may rise from 1.0–1.4 to 1.5,
    // the trailer entries every rewrite changes are ignored, and the streams in `replacing`
    // may carry their declared JPEG bytes instead. Otherwise one sentence, led by the path to
    // the first difference met ("trailer//Root→1 0 R/value//MediaBox[2]: [612] is not [595]").
    // Visits at most 99,999 values and 199 levels deep; beyond that, "too many nodes or too
    // deep".
    std::optional<std::string> mismatch(const PDFSemanticGraph& copy,
                                        const Replacements& replacing = {}) const;
    bool matches(const PDFSemanticGraph& copy, const Replacements& replacing = {}) const {
        return !mismatch(copy, replacing);
    }

    // The copy without the Illustrator editing data that only qualifying pages refer to: the
    // update document for qpdf's --update-from-json and the graph its rewrite must match.
    // Nothing when no data dictionary qualifies. Throws nlohmann's error only when the update
    // cannot be written as JSON.
    std::optional<SharingCopy> illustratorSharingCopy() const;

    static constexpr const char* unverifiable = "Could not verify PDF object structure.";
    static constexpr std::int64_t mostJSONBytes = 20'000'000;
    static constexpr std::int64_t mostStreamBytes = 200'000'000;
    static constexpr int mostVisits = 99'999;
    static constexpr int deepest = 199;

  private:
    nlohmann::json objects_;
    std::string version_;
};

struct PDFSemanticGraph::SharingCopy {
    PDFSemanticGraph expected;
    std::string update;  // JSON with sorted keys
};

}  // namespace veltrin
