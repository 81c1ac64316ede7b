#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrin {

// Every number from which a video share copy is planned, as read from
// "video-share-rules.json". There are no built-in rules: without a valid file the worker makes
// no video copies. Plain value; pure, safe from any thread.
struct VideoRules {
    struct Picture {
        std::int64_t shortSide;  // pixels, 144 to 1080
        std::int64_t longSide;   // pixels, shortSide to 3840
        double maxFps;           // 10 to 60
        bool operator==(const Picture&) const = default;
    };
    struct Rate {
        std::string mode;                        // "abr2" (two passes) or "crf" (one pass)
        std::int64_t anchorKbps;                 // 100 to 40,000
        std::optional<double> crf;               // required, 10 to 40, unless mode is "abr2"
        std::optional<std::int64_t> vbvMaxKbps;  // any value
        bool operator==(const Rate&) const = default;
    };
    // A size budget that a copy of any length must fit.
    struct ShareBox {
        std::int64_t bytes;         // at least 1,000,000
        std::int64_t minVideoKbps;  // at least 100
        double containerFactor;     // 0.8 to 1
        bool operator==(const ShareBox&) const = default;
    };
    struct Audio {
        std::int64_t kbps;                // 32 to 320
        std::int64_t passthroughMaxKbps;  // at least kbps − 1
        bool operator==(const Audio&) const = default;
    };
    struct Publish {
        double lighterThan;  // share of the source size, 0.3 to 1
        bool operator==(const Publish&) const = default;
    };
    // Lowers the picture's short side as the bit rate falls.
    struct Rung {
        std::int64_t minKbps;    // 0 or more
        std::int64_t shortSide;  // 144 to picture.shortSide
        bool operator==(const Rung&) const = default;
    };

    std::int64_t schema;  // exactly 1
    Picture picture;
    Rate rate;
    std::optional<ShareBox> shareBox;
    Audio audio;
    Publish publish;
    std::vector<Rung> ladder;  // absent in the file counts as empty

    // "abr2" and "crf".
    static const std::set<std::string>& modes();

    // Decodes a rules file: keys are case-sensitive, unknown keys are ignored, an absent or null
    // optional key is absent. Throws DecodingError for anything else (a missing required key, a
    // wrong type, an integer that does not fit). Says nothing about validity.
    static VideoRules decode(const std::string& text);
    // The rules a file's text holds when it decodes and is valid; nothing otherwise.
    static std::optional<VideoRules> fromText(const std::string& text);
    // The JSON text: keys in the file's order, absent optional fields left out.
    std::string encode() const;

    // Every field within its range; a NaN anywhere fails.
    bool isValid() const;

    bool operator==(const VideoRules&) const = default;
};

}  // namespace veltrin
