/*
 * Plans the qpdf runs that write PDF streams to files and reads back which file holds which
 * stream. contentStreams gathers page contents and forms in a set, which merges shared streams,
 * and filters them; contentBatches then splits them by count and bytes. extractArguments turns a
 * list of references into one command line, and dataFiles looks references up in the JSON that
 * qpdf wrote. stagingBatches does the splitting for images, by position instead of reference.
 */
#include "VeltrinCore/pdf/ladder/LadderStreams.h"

#include <algorithm>
#include <set>

#include "VeltrinCore/pdf/PDFImageCandidates.h"

namespace veltrin::LadderStreams {
namespace {

using PDFObjectMap::member;

// One below the real batch size: contentBatches tests after adding, so a batch closes when its
// 400th stream takes size() past 399.
constexpr std::size_t mostContentBatch = 399;
constexpr std::int64_t mostContentBatchBytes = 32'000'000;
constexpr std::size_t mostStagingBatch = 200;
constexpr std::int64_t mostStagingBatchBytes = 48'000'000;

// The reference must be number, generation and R with single spaces between them: 12 0 R gives
// --json-object=12,0.
std::string objectArgument(const std::string& reference) {
    const auto first = reference.find(' ');
    const auto second = reference.find(' ', first + 1);
    return "--json-object=" + reference.substr(0, first) + "," +
           reference.substr(first + 1, second - first - 1);
}

void addReferences(const nlohmann::json* list, std::set<std::string>& into) {
    if (list == nullptr || !list->is_array())
        return;
    for (const auto& element : *list) {
        if (PDFObjectMap::isReference(element))
            into.insert(element.get<std::string>());
    }
}

void addPageContents(const PDFObjectMap::Map& objects, const std::string& page,
                     std::set<std::string>& into) {
    const auto* entry = PDFObjectMap::entry(objects, page);
    const auto* contents = member(member(entry, "value"), "/Contents");
    if (contents == nullptr)
        return;
    if (!PDFObjectMap::isReference(*contents))
        return addReferences(contents, into);
    const auto reference = contents->get<std::string>();
    // Only the target tells whether the reference leads to a stream, which is taken itself, or to
    // an array, whose references are taken instead.
    const auto* target = PDFObjectMap::entry(objects, reference);
    if (target != nullptr && PDFObjectMap::streamDictionaryOf(*target) != nullptr)
        into.insert(reference);
    else
        addReferences(member(target, "value"), into);
}

// Goes through the whole object map rather than the resources of the listed pages, so forms nested
// in other forms are found too.
void addForms(const PDFObjectMap::Map& objects, std::set<std::string>& into) {
    for (const auto& [key, entry] : objects.items()) {
        // Keys without this prefix, such as the trailer, name no object; substr(4) below strips it
        // to leave the bare reference.
        if (key.rfind("obj:", 0) != 0)
            continue;
        const auto* subtype = member(PDFObjectMap::streamDictionaryOf(entry), "/Subtype");
        if (subtype != nullptr && subtype->is_string() && *subtype == "/Form")
            into.insert(key.substr(4));
    }
}

std::vector<std::string> filtersOf(const nlohmann::json& dictionary) {
    const auto* filter = member(&dictionary, "/Filter");
    std::vector<std::string> filters;
    if (filter != nullptr && filter->is_string())
        filters.push_back(filter->get<std::string>());
    if (filter != nullptr && filter->is_array()) {
        for (const auto& element : *filter) {
            if (element.is_string())
                filters.push_back(element.get<std::string>());
        }
    }
    return filters;
}

// An unfiltered stream has an empty list, for which all_of is true, so it is kept; a single filter
// outside the wrappers drops the stream.
bool onlyWrappers(const std::vector<std::string>& filters) {
    const auto& wrappers = PDFImageCandidates::wrappers();
    return std::all_of(filters.begin(), filters.end(),
                       [&](const std::string& name) { return wrappers.count(name) > 0; });
}

}  // namespace

std::vector<std::string> extractArguments(const std::vector<std::string>& references,
                                          std::string_view decodeLevel,
                                          const std::string& streamPrefix,
                                          const std::string& source) {
    std::vector<std::string> arguments{"--json=2", "--json-key=qpdf", "--json-stream-data=file",
                                       "--decode-level=" + std::string(decodeLevel),
                                       "--json-stream-prefix=" + streamPrefix};
    for (const auto& reference : references)
        arguments.push_back(objectArgument(reference));
    arguments.push_back(source);
    return arguments;
}

std::map<std::string, std::string> dataFiles(const nlohmann::json& written,
                                             const std::vector<std::string>& references) {
    const auto* list = member(&written, "qpdf");
    // The objects are the last element of the array, after the header that carries the JSON
    // version.
    if (list == nullptr || !list->is_array() || list->empty() || !list->back().is_object())
        return {};
    const auto& objects = list->back();
    std::map<std::string, std::string> files;
    for (const auto& reference : references) {
        const auto* entry = member(&objects, "obj:" + reference);
        const auto* datafile = member(member(entry, "stream"), "datafile");
        if (datafile != nullptr && datafile->is_string())
            files[reference] = datafile->get<std::string>();
    }
    return files;
}

std::vector<ContentStream> contentStreams(const PDFObjectMap::Map& objects,
                                          const std::vector<std::string>& pages) {
    std::set<std::string> references;
    for (const auto& page : pages)
        addPageContents(objects, page, references);
    addForms(objects, references);
    std::vector<ContentStream> streams;
    for (const auto& reference : references) {
        const auto* entry = PDFObjectMap::entry(objects, reference);
        const auto* dictionary = entry ? PDFObjectMap::streamDictionaryOf(*entry) : nullptr;
        if (dictionary == nullptr || !onlyWrappers(filtersOf(*dictionary)))
            continue;
        const auto length = PDFObjectMap::integer(member(dictionary, "/Length"));
        // A length that cannot be read counts as 0 and so adds nothing to a batch's byte sum.
        streams.push_back({reference, length.value_or(0)});
    }
    return streams;
}

std::vector<std::vector<std::string>> contentBatches(const std::vector<ContentStream>& streams) {
    std::vector<std::vector<std::string>> batches;
    std::vector<std::string> batch;
    std::int64_t bytes = 0;
    const auto flush = [&] {
        if (!batch.empty())
            batches.push_back(std::move(batch));
        // Clearing gives the moved-from vector a known empty state before it is filled again.
        batch.clear();
        bytes = 0;
    };
    for (const auto& stream : streams) {
        if (stream.length > mostContentStreamBytes)
            continue;
        // With lengths of 15, 15 and 5 million the third would make 35 million, so the first two
        // are flushed and it starts a new batch.
        if (!batch.empty() && bytes + stream.length > mostContentBatchBytes)
            flush();
        batch.push_back(stream.reference);
        bytes += stream.length;
        if (batch.size() > mostContentBatch)
            flush();
    }
    flush();
    return batches;
}

std::vector<std::vector<std::size_t>> stagingBatches(const std::vector<std::int64_t>& storedBytes) {
    std::vector<std::vector<std::size_t>> batches;
    std::size_t next = 0;
    while (next < storedBytes.size()) {
        std::vector<std::size_t> batch;
        std::int64_t bytes = 0;
        // The first image is taken whatever its size, which keeps the outer loop moving. Sizes of
        // 30, 20 and 10 million give positions 0 alone, then 1 and 2, since 30 and 20 together
        // pass the limit.
        while (next < storedBytes.size() && batch.size() < mostStagingBatch &&
               (batch.empty() || bytes + storedBytes[next] <= mostStagingBatchBytes)) {
            bytes += storedBytes[next];
            batch.push_back(next++);
        }
        batches.push_back(std::move(batch));
    }
    return batches;
}

}  // namespace veltrin::LadderStreams
