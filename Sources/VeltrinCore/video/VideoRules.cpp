/*
 * Turns the JSON text of the rules into a VideoRules value, checks its ranges and writes it back
 * as JSON. decode looks at keys and types only, and isValid looks at the ranges; fromText runs
 * them in that order and gives nothing when either fails. A caller that uses decode directly must
 * call isValid before it relies on a range.
 */
#include "VeltrinCore/video/VideoRules.h"

#include <nlohmann/json.hpp>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/ProtocolJSON.h"

namespace veltrin {

namespace {

using nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using namespace protocol_json;

// Both ends count as inside. NaN fails because its comparisons are false. Integers arrive
// converted to double, which is exact up to 2^53, far above the limits used here.
bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

VideoRules::Picture decodePicture(const json& object) {
    return {requiredInteger(object, "shortSide"), requiredInteger(object, "longSide"),
            requiredNumber(object, "maxFps")};
}

VideoRules::Rate decodeRate(const json& object) {
    return {requiredString(object, "mode"), requiredInteger(object, "anchorKbps"),
            optionalNumber(object, "crf"), optionalInteger(object, "vbvMaxKbps")};
}

VideoRules::ShareBox decodeShareBox(const json& object) {
    return {requiredInteger(object, "bytes"), requiredInteger(object, "minVideoKbps"),
            requiredNumber(object, "containerFactor")};
}

std::vector<VideoRules::Rung> decodeLadder(const json& object) {
    std::vector<VideoRules::Rung> ladder;
    auto found = object.find("ladder");
    // A missing or null ladder gives an empty one, which matches encode: it writes no "ladder" key
    // for an empty list.
    if (found == object.end() || found->is_null())
        return ladder;
    if (!found->is_array())
        throw DecodingError("not an array: ladder");
    for (const auto& rung : *found) {
        // One bad rung fails the whole text, since the exception discards the rungs already read.
        if (!rung.is_object())
            throw DecodingError("a rung is not an object");
        ladder.push_back({requiredInteger(rung, "minKbps"), requiredInteger(rung, "shortSide")});
    }
    return ladder;
}

bool validRate(const VideoRules::Rate& rate) {
    if (!VideoRules::modes().contains(rate.mode) || !within(rate.anchorKbps, 100, 40'000))
        return false;
    // The mode is known by now, so anything but "abr2" is "crf" and needs a value. In mode "abr2"
    // a crf is accepted unchecked.
    return rate.mode == "abr2" || (rate.crf && within(*rate.crf, 10, 40));
}

bool validPicture(const VideoRules::Picture& picture) {
    // The lower limit of longSide is shortSide itself: 720 with 1280 passes, 720 with 640 fails.
    return within(picture.shortSide, 144, 1080) &&
           within(picture.longSide, picture.shortSide, 3840) && within(picture.maxFps, 10, 60);
}

bool validShareBox(const std::optional<VideoRules::ShareBox>& box) {
    return !box || (box->bytes >= 1'000'000 && box->minVideoKbps >= 100 &&
                    within(box->containerFactor, 0.8, 1));
}

bool validLadder(const std::vector<VideoRules::Rung>& ladder, std::int64_t shortSide) {
    // Order and duplicates are not checked, so a reader of the ladder cannot count on sorted
    // thresholds.
    for (const auto& rung : ladder) {
        if (!within(rung.shortSide, 144, shortSide) || rung.minKbps < 0)
            return false;
    }
    return true;
}

}  // namespace

const std::set<std::string>& VideoRules::modes() {
    // Built on the first call and then shared; the language makes this initialisation thread-safe.
    static const std::set<std::string> known{"abr2", "crf"};
    return known;
}

VideoRules VideoRules::decode(const std::string& text) {
    auto object = parseObject(text);
    const auto& audio = requiredObject(object, "audio");
    std::optional<ShareBox> shareBox;
    // Null is tested here so that it counts as absent; any other value goes on to requiredObject.
    if (auto box = object.find("shareBox"); box != object.end() && !box->is_null())
        shareBox = decodeShareBox(requiredObject(object, "shareBox"));
    // The values are matched by position, so their order must follow the member order of the
    // structs. They are also evaluated in this order, so the first faulty one decides which error
    // is thrown.
    return VideoRules{
        requiredInteger(object, "schema"),
        decodePicture(requiredObject(object, "picture")),
        decodeRate(requiredObject(object, "rate")),
        shareBox,
        {requiredInteger(audio, "kbps"), requiredInteger(audio, "passthroughMaxKbps")},
        {requiredNumber(requiredObject(object, "publish"), "lighterThan")},
        decodeLadder(object)};
}

std::optional<VideoRules> VideoRules::fromText(const std::string& text) {
    // Only DecodingError becomes an empty result; other exceptions, such as a failed allocation,
    // reach the caller.
    try {
        auto rules = decode(text);
        if (rules.isValid())
            return rules;
    } catch (const DecodingError&) {
    }
    return std::nullopt;
}

std::string VideoRules::encode() const {
    // ordered_json keeps the order of insertion, whereas plain json would sort the keys by name.
    ordered_json file;
    file["schema"] = schema;
    // nlohmann makes an object of a braced list whose elements are all pairs starting with a
    // string.
    file["picture"] = {{"shortSide", picture.shortSide},
                       {"longSide", picture.longSide},
                       {"maxFps", picture.maxFps}};
    ordered_json encodedRate{{"mode", rate.mode}, {"anchorKbps", rate.anchorKbps}};
    if (rate.crf)
        encodedRate["crf"] = *rate.crf;
    if (rate.vbvMaxKbps)
        encodedRate["vbvMaxKbps"] = *rate.vbvMaxKbps;
    file["rate"] = encodedRate;
    if (shareBox) {
        file["shareBox"] = {{"bytes", shareBox->bytes},
                            {"minVideoKbps", shareBox->minVideoKbps},
                            {"containerFactor", shareBox->containerFactor}};
    }
    file["audio"] = {{"kbps", audio.kbps}, {"passthroughMaxKbps", audio.passthroughMaxKbps}};
    file["publish"] = {{"lighterThan", publish.lighterThan}};
    if (!ladder.empty()) {
        file["ladder"] = ordered_json::array();
        for (const auto& rung : ladder)
            file["ladder"].push_back({{"minKbps", rung.minKbps}, {"shortSide", rung.shortSide}});
    }
    return file.dump(2) + "\n";
}

bool VideoRules::isValid() const {
    // The order matters: kbps is checked before 1 is taken from it, so the subtraction cannot
    // overflow. With kbps 128, a passthroughMaxKbps of 127 still passes.
    return schema == 1 && validRate(rate) && validPicture(picture) && within(audio.kbps, 32, 320) &&
           audio.passthroughMaxKbps >= audio.kbps - 1 && within(publish.lighterThan, 0.3, 1) &&
           validShareBox(shareBox) && validLadder(ladder, picture.shortSide);
}

}  // namespace veltrin
