#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/pdf/PDFImageCandidates.h"
#include "VeltrinCore/pdf/PDFImagePlacements.h"
#include "VeltrinCore/pdf/RungSearch.h"

namespace veltrin {

// One rung of an image encoded as a JPEG file in the scratch folder.
struct LadderEncoded {
    std::filesystem::path file;
    std::int64_t bytes = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits of the file's bytes
};

// The judges' worst verdict over the rendered tiles of an image's drawings.
struct LadderJudged {
    double ssimulacra2 = 100;        // lowest over the judged tiles
    double butteraugli = 0;          // highest over the judged tiles
    std::int64_t tiles = 0;          // tile pairs rendered, identical ones included
    std::string worst;               // the tile with the highest distance; empty when none scored
    std::vector<std::string> crops;  // labels of the first six distinct crops

    // Both judges' limits are met (a NaN score meets neither).
    bool passes(double ssimulacra2Floor, double butteraugliMax) const {
        return butteraugli <= butteraugliMax && ssimulacra2 >= ssimulacra2Floor;
    }
};

// One JPEG image under search by the in-place ladder: its stream, the drawings it is judged
// by, its files in the scratch folder and the state of its rung search. A plain value; the
// ladder gives each item to one thread at a time within a phase.
struct LadderItem {
    PDFImageCandidate candidate;
    std::vector<PDFImagePlacements::Placement> placements;
    std::filesystem::path source;  // "ladder-source-<i>.jpg": the stored JPEG, unwrapped
    std::filesystem::path pixels;  // "ladder-pixels-<i>.pnm": only during one encoding
    std::string sampling = "444";  // the source JPEG's chroma subsampling once staged
    std::int64_t beat = 0;         // a rung's JPEG must be smaller to be judged
    bool ready = false;            // the source file is staged
    bool unusable = false;         // the image takes no further part
    PDFImageRules::RungSearch search{0};
    std::map<std::int64_t, LadderEncoded> encoded;  // by rung index
    std::map<std::int64_t, LadderJudged> judged;    // trial verdicts by rung index
    std::optional<LadderJudged> final;              // the verdict in the final document
    std::optional<std::string> note;                // why the image stopped early

    // Not unusable and its search still names a rung.
    bool wanting() const { return !unusable && search.next().has_value(); }
    // The image's pixel count: the weight of its parallel work.
    std::int64_t weight() const { return candidate.width * candidate.height; }
};

}  // namespace veltrin
