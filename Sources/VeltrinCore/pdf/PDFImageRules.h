#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules that steer the in-place JPEG ladder of the PDF job, read from
// "pdf-image-rules.json". Loaded once per job; plain immutable values afterwards.
namespace veltrin::PDFImageRules {

inline constexpr std::string_view fileName = "pdf-image-rules.json";

struct Rules {
    std::int64_t schema;                   // only 1 is usable
    std::vector<std::int64_t> ladder;      // JPEG qualities of the rungs, lightest first
    double ssimulacra2Floor;               // least score at which a judged rung passes
    double butteraugliMax;                 // greatest distance at which a judged rung passes
    std::vector<std::int64_t> renderDPIs;  // resolutions pages are rendered at for judging
    std::int64_t cropPadding;              // rendered pixels added around a judged placement
    std::int64_t minSide;                  // least side of an image the ladder considers
    std::int64_t maxPixels;                // most pixels of an image the ladder considers
    double minAreaPoints;                  // least side, in points, of a placement that is judged
    std::int64_t minStoredBytes;           // images stored smaller are not searched
    std::int64_t maxPlacementsJudged;      // most placements judged per image
    std::optional<bool> pdfKitLossyCopy;   // only true lets the job try the lossy rewrite
    std::map<std::string, std::string> provenance;  // where the values came from; carried only

    // The weakest limits a rules file may set.
    static constexpr double weakestSSIMULACRA2 = 85;
    static constexpr double weakestButteraugli = 2;

    // Every range check of the format: schema 1, a non-empty strictly ascending ladder within
    // 1–100, a floor within 85–100, a distance within (0, 2], resolutions within 36–600,
    // non-negative padding and stored bytes, positive sides, pixels, area and placements.
    bool isUsable() const;
    bool operator==(const Rules&) const = default;
};

// Decodes a rules file: every key but pdfKitLossyCopy is required and typed (a fraction where
// an integer belongs, or an integer beyond the 64-bit range, fails); unknown keys are ignored.
// Throws DecodingError. Ranges are isUsable's business.
Rules decode(const std::string& text);

// The whole content of a file, or nothing when it cannot be read.
using ReadFile = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The first usable rules among <executable's folder>/../Resources/ and the executable's
// folder, each read through `read`. Unreadable, undecodable and unusable files are skipped
// silently; nothing when none serves (the job then runs without the in-place ladder). There is
// no environment override.
std::optional<Rules> load(const std::filesystem::path& executable, const ReadFile& read);

}  // namespace veltrin::PDFImageRules
