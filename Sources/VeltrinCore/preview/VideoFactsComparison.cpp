/*
 * Fills the facts table by running one text function per row over both the original and the copy.
 * Because a line compares finished texts, a difference lost in rounding does not count as a
 * change. The HDR note is added last and depends on the two HDR flags and the screen, not on the
 * lines.
 */
#include "VeltrinCore/preview/VideoFactsComparison.h"

#include <cmath>
#include <functional>

#include "VeltrinCore/video/VideoChanges.h"
#include "VeltrinCore/wording/ByteCount.h"

namespace veltrin {

namespace {

std::string channels(std::int64_t count) {
    if (count == 1)
        return "Mono";
    if (count == 2)
        return "Stereo";
    return std::to_string(count) + " channels";
}

std::string colour(const VideoFacts& facts) {
    return facts.hdr ? "HDR" : "SDR";
}

std::string size(const VideoFacts& facts) {
    return fileStyleBytes(facts.bytes);
}

}  // namespace

VideoFactsComparison::VideoFactsComparison(const VideoFacts& original, const VideoFacts& copy,
                                           bool hdrDisplay) {
    using Text = std::function<std::string(const VideoFacts&)>;
    // The order here is the order of the table. Each function serves both columns, so equal facts
    // give equal texts.
    const std::pair<const char*, Text> rows[] = {{"Size", size},
                                                 {"Picture", picture},
                                                 {"Frame rate", frameRate},
                                                 {"Colour", colour},
                                                 {"Sound", sound}};
    for (const auto& [label, text] : rows)
        lines.push_back({label, text(original), text(copy)});
    // The note is for an HDR original with an SDR copy; any other pairing leaves `hdrNote` empty.
    if (!original.hdr || copy.hdr)
        return;
    hdrNote = hdrDisplay
                  ? "The original is HDR and plays in HDR on this screen; the share copy is SDR, "
                    "as message apps show it. Its highlights look dimmer by design: that is the "
                    "conversion, not a flaw."
                  : "The original is HDR, but this screen shows it in SDR. On an HDR screen its "
                    "highlights look brighter than the share copy's, which is SDR by design.";
}

std::string VideoFactsComparison::picture(const VideoFacts& facts) {
    std::string name = VideoChanges::resolution(facts.width, facts.height);
    // A multiplication sign means the name already is the pixel size, so appending width and
    // height would state it twice.
    if (name.find("\u00D7") != std::string::npos)
        return name;
    return name + " \u00B7 " + std::to_string(facts.width) + " \u00D7 " +
           std::to_string(facts.height);
}

std::string VideoFactsComparison::frameRate(const VideoFacts& facts) {
    // The negated comparison catches zero, negative and NaN rates; the second test catches
    // infinity.
    if (!(facts.fps > 0) || !std::isfinite(facts.fps))
        return "Not stated";
    return VideoChanges::rate(facts.fps) + " fps";
}

std::string VideoFactsComparison::sound(const VideoFacts& facts) {
    if (facts.audioChannels == 0)
        return "None";
    std::string text = channels(facts.audioChannels);
    // A rate below 1 is left out and the channels stand alone. Rounding to whole kilobits makes
    // 127,900 and 128,200 both read 128 kbit/s, so such a line counts as unchanged.
    if (facts.audioBitsPerSecond >= 1)
        text += " \u00B7 " + std::to_string(std::llround(facts.audioBitsPerSecond / 1000.0)) +
                " kbit/s";
    return text;
}

}  // namespace veltrin
