/*
 * Turns the text of a rules file into a Rules value and picks the one that a job uses. load tries
 * two places in order and hands each to usableAt, which reads the text, has decode type every key,
 * and then asks isUsable about the ranges. A file that fails any of these stages only moves the
 * search on to the next place. The small readers at the top throw DecodingError with the key's
 * name, so decode needs no error handling of its own.
 */
#include "VeltrinCore/pdf/PDFImageRules.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/ProtocolJSON.h"

namespace veltrin::PDFImageRules {

namespace {

using nlohmann::json;

const json& required(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end())
        throw DecodingError(std::string("missing key ") + key);
    return *found;
}

double real(const json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_number())
        throw DecodingError(std::string("not a number: ") + key);
    return value.get<double>();
}

// Each element is wrapped in a one-member object under the same key, so that it passes the same
// integer check as a single field and a bad element is reported under the array's name. An empty
// array decodes well here; isUsable turns it down later.
std::vector<std::int64_t> integers(const json& object, const char* key) {
    const auto& values = required(object, key);
    if (!values.is_array())
        throw DecodingError(std::string("not an array: ") + key);
    std::vector<std::int64_t> decoded;
    for (const auto& value : values)
        decoded.push_back(protocol_json::requiredInteger(json{{key, value}}, key));
    return decoded;
}

std::map<std::string, std::string> texts(const json& object, const char* key) {
    const auto& values = required(object, key);
    if (!values.is_object())
        throw DecodingError(std::string("not an object: ") + key);
    std::map<std::string, std::string> decoded;
    for (const auto& [name, value] : values.items())
        decoded.emplace(name, protocol_json::requiredString(values, name.c_str()));
    return decoded;
}

bool within(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value >= low && value <= high;
}

// adjacent_find with greater_equal looks for a neighbouring pair whose left value is not below its
// right one, so equal rungs fail as well: 60, 75, 90 passes, while 60, 60, 90 and 75, 60 do not. A
// single rung has no pair and passes if it lies within 1 to 100.
bool isUsableLadder(const std::vector<std::int64_t>& ladder) {
    return !ladder.empty() &&
           std::adjacent_find(ladder.begin(), ladder.end(), std::greater_equal<>()) ==
               ladder.end() &&
           std::all_of(ladder.begin(), ladder.end(), [](auto q) { return within(q, 1, 100); });
}

std::optional<Rules> usableAt(const std::filesystem::path& path, const ReadFile& read) {
    auto text = read(path);
    if (!text)
        return std::nullopt;
    // Only a DecodingError counts as a file to skip; any other exception leaves load.
    try {
        auto rules = decode(*text);
        if (rules.isUsable())
            return rules;
    } catch (const DecodingError&) {
    }
    return std::nullopt;
}

}  // namespace

bool Rules::isUsable() const {
    return schema == 1 && isUsableLadder(ladder) && ssimulacra2Floor >= weakestSSIMULACRA2 &&
           ssimulacra2Floor <= 100 && butteraugliMax > 0 && butteraugliMax <= weakestButteraugli &&
           !renderDPIs.empty() &&
           std::all_of(renderDPIs.begin(), renderDPIs.end(),
                       [](auto dpi) { return within(dpi, 36, 600); }) &&
           cropPadding >= 0 && minSide >= 1 && maxPixels >= 1 && minAreaPoints > 0 &&
           minStoredBytes >= 0 && maxPlacementsJudged >= 1;
}

Rules decode(const std::string& text) {
    auto object = protocol_json::parseObject(text);
    using protocol_json::requiredInteger;
    // The values are matched to the fields by position, so this order must follow the declaration
    // in Rules. Neighbours such as cropPadding, minSide and maxPixels share a type, and swapping
    // them would still compile. Braces evaluate from left to right, so of several bad keys the
    // first one listed here is reported.
    return Rules{requiredInteger(object, "schema"),
                 integers(object, "ladder"),
                 real(object, "ssimulacra2Floor"),
                 real(object, "butteraugliMax"),
                 integers(object, "renderDPIs"),
                 requiredInteger(object, "cropPadding"),
                 requiredInteger(object, "minSide"),
                 requiredInteger(object, "maxPixels"),
                 real(object, "minAreaPoints"),
                 requiredInteger(object, "minStoredBytes"),
                 requiredInteger(object, "maxPlacementsJudged"),
                 protocol_json::optionalBool(object, "pdfKitLossyCopy"),
                 texts(object, "provenance")};
}

std::optional<Rules> load(const std::filesystem::path& executable, const ReadFile& read) {
    // The path is split as text only. A bare program name has an empty folder, which makes both
    // places relative to the current directory.
    auto folder = executable.parent_path();
    // <root>/Resources for a program in <root>/Helpers, then beside the program.
    for (const auto& place : {folder.parent_path() / "Resources" / fileName, folder / fileName}) {
        if (auto rules = usableAt(place, read))
            return rules;
    }
    return std::nullopt;
}

}  // namespace veltrin::PDFImageRules
