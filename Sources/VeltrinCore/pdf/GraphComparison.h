#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "VeltrinCore/pdf/PDFSemanticGraph.h"

namespace veltrin {

// One walk of an original's and a copy's object maps in step, from a starting pair of values,
// following references on both sides at once and recording the one-to-one correspondence of
// their objects. Single use: construct, run once, discard. Recursion is bounded by the depth
// limit (one level per nesting of the maps), visits by the visit limit.
class GraphComparison {
  public:
    GraphComparison(const nlohmann::json& original, const nlohmann::json& copy,
                    const PDFSemanticGraph::Replacements& replacing)
        : original_(original), copy_(copy), replacing_(replacing) {}

    // Nothing when the two values and everything they reach agree; else the sentence of the
    // first difference in walk order, led by its path.
    std::optional<std::string> run(const nlohmann::json& a, const nlohmann::json& b,
                                   const std::string& path);

  private:
    bool same(const nlohmann::json& a, const nlohmann::json& b, int depth);
    bool sameStrings(const std::string& a, const std::string& b, int depth);
    bool sameObjects(const std::string& a, const std::string& b, int depth);
    bool sameReplacement(const std::string& a, const std::string& b, int depth);
    bool sameDictionaries(const nlohmann::json& a, const nlohmann::json& b, int depth);
    bool sameArrays(const nlohmann::json& a, const nlohmann::json& b, int depth);
    bool sameScalars(const nlohmann::json& a, const nlohmann::json& b);
    bool fail(const std::string& reason);

    const nlohmann::json& original_;
    const nlohmann::json& copy_;
    const PDFSemanticGraph::Replacements& replacing_;
    std::string path_;  // grows and shrinks with the walk
    int visits_ = 0;
    std::optional<std::string> sentence_;
    std::map<std::string, std::string> forward_;   // original reference to copy reference
    std::map<std::string, std::string> backward_;  // copy reference to original reference
};

}  // namespace veltrin
