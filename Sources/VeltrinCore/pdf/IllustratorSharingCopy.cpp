/*
 * Finds the Illustrator data dictionaries that can lose their /Private entry and prepares the
 * result in two forms. of() first counts the pages that lead to each qualifying dictionary, then
 * counts every occurrence of those references in the whole map, and strips a dictionary only where
 * the counts agree. The helpers refuse whatever they do not recognise, so an unknown key leaves
 * its dictionary as it is.
 */
#include "VeltrinCore/pdf/IllustratorSharingCopy.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "VeltrinCore/pdf/PDFObjectMap.h"

namespace veltrin::IllustratorSharingCopy {

namespace {

using nlohmann::json;
using PDFObjectMap::member;

// "/AIPDFPrivateData1" passes, "/AIPDFPrivateData1x" does not. The size test is needed for the
// bare stem, where the search for a non-digit would find nothing and accept it.
bool isDataKey(const std::string& key) {
    constexpr std::string_view stem = "/AIPDFPrivateData";
    return key.size() > stem.size() && key.starts_with(stem) &&
           key.find_first_not_of("0123456789", stem.size()) == std::string::npos;
}

bool isAllowedPrivateKey(const std::string& key) {
    static const std::set<std::string> allowed{"/AIMetaData",          "/ContainerVersion",
                                               "/CreatorVersion",      "/NumBlock",
                                               "/RoundtripStreamType", "/RoundtripVersion"};
    return isDataKey(key) || allowed.contains(key);
}

// Data written in place does not count; the value must be a string that leads to an entry with a
// stream object.
bool namesAStream(const json& objects, const json& value) {
    if (!value.is_string())
        return false;
    const auto* stream = member(PDFObjectMap::entry(objects, value.get<std::string>()), "stream");
    return stream != nullptr && stream->is_object();
}

bool isStrippablePrivate(const json& objects, const json& data) {
    for (const auto& [key, value] : data.items()) {
        if (key != "/Private" && key != "/LastModified")
            return false;
    }
    const auto* privateData = PDFObjectMap::valueDictionary(objects, member(&data, "/Private"));
    if (privateData == nullptr)
        return false;
    bool hasData = false;
    for (const auto& [key, value] : privateData->items()) {
        if (!isAllowedPrivateKey(key))
            return false;
        if (isDataKey(key) && !namesAStream(objects, value))
            return false;
        hasData = hasData || isDataKey(key);
    }
    return hasData;
}

// The reference of the page's Illustrator data dictionary when the page qualifies.
std::optional<std::string> strippableData(const json& objects, const json& entry) {
    const auto* page = member(&entry, "value");
    // A missing /Type reads as null, which differs from "/Page", so such an entry is passed over.
    if (page == nullptr || !page->is_object() || page->value("/Type", json()) != "/Page")
        return std::nullopt;
    const auto* pieceInfo = member(page, "/PieceInfo");
    if (pieceInfo == nullptr || !pieceInfo->is_object())
        return std::nullopt;
    const auto* reference = member(pieceInfo, "/Illustrator");
    // Only a dictionary behind a reference has an entry of its own that the update can replace.
    if (reference == nullptr || !reference->is_string())
        return std::nullopt;
    const auto* data = PDFObjectMap::valueDictionary(objects, reference);
    if (data == nullptr || !data->contains("/Private") || !isStrippablePrivate(objects, *data))
        return std::nullopt;
    return reference->get<std::string>();
}

// How often each of `wanted` occurs as a string value anywhere in the map (keys never count).
std::map<std::string, int> occurrences(const json& objects,
                                       const std::map<std::string, int>& wanted) {
    std::map<std::string, int> counts;
    // An explicit stack takes the place of recursion, so deep nesting cannot exhaust the call
    // stack.
    std::vector<const json*> pending{&objects};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        if (value->is_string() && wanted.contains(value->get_ref<const std::string&>()))
            ++counts[value->get<std::string>()];
        if (value->is_structured()) {
            for (const auto& child : *value)
                pending.push_back(&child);
        }
    }
    return counts;
}

}  // namespace

std::optional<PDFSemanticGraph::SharingCopy> of(const PDFSemanticGraph& original) {
    const auto& objects = original.objects();
    std::map<std::string, int> pages;
    for (const auto& [key, entry] : objects.items()) {
        if (auto reference = strippableData(objects, entry))
            ++pages[*reference];
    }
    auto counts = occurrences(objects, pages);
    json update = json::object();
    json expected = objects;
    for (const auto& [reference, count] : pages) {
        json name = reference;
        const auto* data = PDFObjectMap::valueDictionary(objects, &name);
        // If two pages name a dictionary, pages holds 2. A third mention elsewhere makes the count
        // 3, and the dictionary is left alone because something else relies on it.
        if (counts[reference] != count || data == nullptr)
            continue;
        json stripped = *data;
        stripped.erase("/Private");
        // The update carries only the changed objects, while `expected` is the full map with the
        // same replacements. Both must receive the same value, or the rewritten copy would not
        // match the graph.
        update["obj:" + reference] = json{{"value", stripped}};
        expected["obj:" + reference] = json{{"value", stripped}};
    }
    if (update.empty())
        return std::nullopt;
    // qpdf's JSON form is an array of two parts: a header with the version, then the objects.
    json document{{"qpdf", json::array({json{{"jsonversion", 2}}, update})}};
    return PDFSemanticGraph::SharingCopy{PDFSemanticGraph(std::move(expected), original.version()),
                                         document.dump()};
}

}  // namespace veltrin::IllustratorSharingCopy
