/*
 * Walks two JSON object maps in step and describes the first difference. run() starts same(),
 * which sends each pair of values to the method for its type; strings that are references go on to
 * sameObjects(), which pairs the two objects and comes back to same() with their contents. The
 * methods share the path, the visit count and the two correspondence maps. A false result goes
 * straight up through the callers, and the sentence set by the first fail() is the one returned.
 */
#include "VeltrinCore/pdf/GraphComparison.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "VeltrinCore/pdf/PDFObjectMap.h"

namespace veltrin {

namespace {

using nlohmann::json;

constexpr const char* arrow = "\u2192";

// Appends to the walk's path for as long as it lives.
class PathStep {
  public:
    // Keeps the length from before the step, and the destructor cuts the path back to it, so every
    // early return restores the path. fail() must therefore run while the step is still alive.
    PathStep(std::string& path, const std::string& step) : path_(path), size_(path.size()) {
        path_ += step;
    }
    ~PathStep() { path_.resize(size_); }
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;

  private:
    std::string& path_;
    std::size_t size_;
};

// At most the first 40 characters, never cutting a UTF-8 sequence apart.
std::string first40(const std::string& text) {
    // Each round takes one byte and the continuation bytes behind it, so 40 two-byte characters
    // give 80 bytes.
    std::size_t at = 0;
    for (int characters = 0; at < text.size() && characters < 40; ++characters) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

std::string inQuotes(const std::string& key) {
    std::string text = "\"";
    for (char c : key) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

// The default nlohmann object is ordered by key, so the list is sorted.
// std::set_symmetric_difference needs that, and so does the walk in step in sameDictionaries().
std::vector<std::string> keysOf(const json& dictionary) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : dictionary.items())
        keys.push_back(key);
    return keys;
}

// The keys present on one side only, sorted, the first five as ["/A", "/B"].
std::string onOneSide(const json& a, const json& b) {
    auto left = keysOf(a), right = keysOf(b);
    std::vector<std::string> differing;
    std::set_symmetric_difference(left.begin(), left.end(), right.begin(), right.end(),
                                  std::back_inserter(differing));
    std::string text = "[";
    for (std::size_t i = 0; i < std::min<std::size_t>(differing.size(), 5); ++i)
        text += (i == 0 ? "" : ", ") + inQuotes(differing[i]);
    return text + "]";
}

std::optional<std::string> jsonText(const json& value) {
    // dump() throws on a string that is not valid UTF-8. The array around the value shows in
    // messages: 3 appears as [3].
    try {
        return json::array({value}).dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// The filter must be the plain name; an array holding only "/DCTDecode" does not pass.
bool isDCTAlone(const json& dictionary) {
    auto filter = dictionary.find("/Filter");
    return filter != dictionary.end() && *filter == "/DCTDecode" &&
           !dictionary.contains("/DecodeParms");
}

// Takes the dictionary by value, so the keys are erased from a copy and the compared maps stay
// untouched.
json withoutFilters(json dictionary) {
    for (const char* key : {"/Filter", "/DecodeParms", "/Length"})
        dictionary.erase(key);
    return dictionary;
}

}  // namespace

std::optional<std::string> GraphComparison::run(const json& a, const json& b,
                                                const std::string& path) {
    path_ = path;
    if (same(a, b, 0))
        return std::nullopt;
    return sentence_ ? sentence_ : std::optional<std::string>("differs");
}

bool GraphComparison::fail(const std::string& reason) {
    if (!sentence_)
        sentence_ = path_ + ": " + reason;
    return false;
}

bool GraphComparison::same(const json& a, const json& b, int depth) {
    // Reaching either limit counts as a difference, so a graph too large to finish is never
    // reported as equal.
    if (++visits_ > PDFSemanticGraph::mostVisits || depth > PDFSemanticGraph::deepest)
        return fail("too many nodes or too deep");
    if (a.is_string() && b.is_string())
        return sameStrings(a.get_ref<const std::string&>(), b.get_ref<const std::string&>(), depth);
    if (a.is_object() && b.is_object())
        return sameDictionaries(a, b, depth);
    if (a.is_array() && b.is_array())
        return sameArrays(a, b, depth);
    return sameScalars(a, b);
}

bool GraphComparison::sameStrings(const std::string& a, const std::string& b, int depth) {
    bool aIsReference = PDFObjectMap::isReferenceText(a);
    bool bIsReference = PDFObjectMap::isReferenceText(b);
    // The whole strings are compared but only their beginnings are quoted, so both excerpts can
    // look the same.
    if (!aIsReference && !bIsReference)
        return a == b || fail(first40(a) + " is not " + first40(b));
    if (aIsReference != bIsReference)
        return fail("a reference on one side only");
    return sameObjects(a, b, depth);
}

bool GraphComparison::sameObjects(const std::string& a, const std::string& b, int depth) {
    // Once "5 0 R" is paired with "8 0 R", meeting "5 0 R" beside "9 0 R" fails here, and "6 0 R"
    // beside "8 0 R" fails in the check below.
    if (auto known = forward_.find(a); known != forward_.end())
        return known->second == b || fail(a + " maps to " + known->second + " and " + b);
    if (auto known = backward_.find(b); known != backward_.end())
        return fail(b + " is already the copy of " + known->second);
    auto left = original_.find("obj:" + a);
    auto right = copy_.find("obj:" + b);
    if (left == original_.end() || right == copy_.end())
        return fail(a + " or " + b + " is missing");
    // Recorded before descending, so a cycle back to this pair is accepted above.
    forward_.emplace(a, b);
    // Both directions are needed: forward_ alone would let two originals share one copy.
    backward_.emplace(b, a);
    if (replacing_.contains(a))
        return sameReplacement(a, b, depth);
    PathStep step(path_, arrow + a);
    return same(*left, *right, depth + 1);
}

bool GraphComparison::sameReplacement(const std::string& a, const std::string& b, int depth) {
    // at() finds both entries, because sameObjects() has just looked them up.
    const auto& left = original_.at("obj:" + a);
    const auto& right = copy_.at("obj:" + b);
    const auto* leftDictionary = PDFObjectMap::streamDictionaryOf(left);
    const auto* rightDictionary = PDFObjectMap::streamDictionaryOf(right);
    if (leftDictionary == nullptr || rightDictionary == nullptr)
        return fail(a + " is declared replaced but is not a stream on both sides");
    // The digest comes from the copy's stream and must equal the one declared for the original's
    // reference.
    auto digest =
        PDFObjectMap::text(PDFObjectMap::member(PDFObjectMap::member(&right, "stream"), "sha256"));
    if (!digest || *digest != replacing_.at(a).sha256)
        return fail(a + " does not carry the declared bytes");
    if (!isDCTAlone(*rightDictionary))
        return fail(a + " is not a DCT stream alone");
    PathStep step(path_, arrow + a);
    // New image bytes bring their own filter and length, so those keys are left out on both sides;
    // all other entries must still agree.
    return same(withoutFilters(*leftDictionary), withoutFilters(*rightDictionary), depth + 1);
}

bool GraphComparison::sameDictionaries(const json& a, const json& b, int depth) {
    if (keysOf(a) != keysOf(b))
        return fail("keys differ: " + onOneSide(a, b));
    // The key lists are equal at this point, so both iterators stand on the same key and reach the
    // end together.
    for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
        PathStep step(path_, "/" + left.key());
        if (!same(*left, *right, depth + 1))
            return false;
    }
    return true;
}

bool GraphComparison::sameArrays(const json& a, const json& b, int depth) {
    if (a.size() != b.size())
        return fail("array lengths " + std::to_string(a.size()) + " and " +
                    std::to_string(b.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        PathStep step(path_, '[' + std::to_string(i) + ']');
        if (!same(a[i], b[i], depth + 1))
            return false;
    }
    return true;
}

// Mixed kinds, such as a string beside a number, also end up here. Comparing the text keeps 1 and
// 1.0 apart, which json's own equality would not.
bool GraphComparison::sameScalars(const json& a, const json& b) {
    auto left = jsonText(a), right = jsonText(b);
    if (!left || !right)
        return fail("a value that is not JSON");
    return *left == *right || fail(first40(*left) + " is not " + first40(*right));
}

}  // namespace veltrin
