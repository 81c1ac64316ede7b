/*
 * Builds the x264 argument lists and the stream header from one plan, and reads the frame count
 * back from a progress line. Each mode appends its rate control and output to the common options.
 * In two-pass mode the first pass must finish before the second starts, and both need the same
 * `stats` path.
 */
#include "VeltrinCore/video/X264Arguments.h"

#include <charconv>

#include "VeltrinCore/base/DecimalText.h"

namespace veltrin::X264Arguments {

namespace {

std::vector<std::string> joined(std::vector<std::string> list,
                                std::initializer_list<std::string> tail) {
    // The list was taken by value, so this extends the function's own copy.
    list.insert(list.end(), tail);
    return list;
}

std::string_view firstWord(std::string_view line) {
    auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    line.remove_prefix(start);
    return line.substr(0, line.find(' '));
}

}  // namespace

std::vector<std::string> common(const VideoPlan& plan) {
    // x264 expects its second pass to run with the frame settings behind the statistics, so both
    // passes draw them from here.
    std::vector<std::string> list{
        "--preset",       "slow",
        "--profile",      "high",
        "--level",        plan.level,
        "--ref",          std::to_string(plan.references),
        "--bframes",      "5",
        "--b-adapt",      "2",
        "--me",           "umh",
        "--subme",        "9",
        "--trellis",      "2",
        "--aq-mode",      "1",
        "--psy-rd",       "1.0:0.15",
        "--rc-lookahead", "60",
        "--vbv-maxrate",  std::to_string(plan.vbvKbps),
        "--vbv-bufsize",  std::to_string(plan.vbvBufferKbps),
        "--range",        plan.fullRange ? "pc" : "tv",
        "--colorprim",    "bt709",
        "--transfer",     "bt709",
        "--colormatrix",  "bt709",
        "--demuxer",      "y4m",
    };
    // "--range" describes the output only. The stream header names no range, so x264 would take
    // full-range frames for limited ones and rescale them.
    if (plan.fullRange)
        list.insert(list.end(), {"--input-range", "pc"});
    return list;
}

std::vector<std::string> firstPass(const VideoPlan& plan, const std::string& stats) {
    // x264 normally simplifies its analysis in a first pass; "--slow-firstpass" keeps the full
    // settings. The picture goes to /dev/null because only the statistics are wanted.
    return joined(common(plan), {"--bitrate", std::to_string(plan.videoKbps), "--stats", stats,
                                 "--slow-firstpass", "--pass", "1", "--output", "/dev/null", "-"});
}

std::vector<std::string> secondPass(const VideoPlan& plan, const std::string& stats,
                                    const std::string& output) {
    return joined(common(plan), {"--bitrate", std::to_string(plan.videoKbps), "--stats", stats,
                                 "--pass", "2", "--output", output, "-"});
}

std::vector<std::string> constantQuality(const VideoPlan& plan, const std::string& output) {
    // No bit rate is given here, but the VBV limits from common still cap the peaks.
    return joined(common(plan),
                  {"--crf", generalDecimalText(plan.crf.value_or(23)), "--output", output, "-"});
}

std::string y4mHeader(const VideoPlan& plan) {
    // A 1280 by 720 plan at 30000/1001 starts "YUV4MPEG2 W1280 H720 F30000:1001"; "Ip" means
    // progressive and "A1:1" square pixels.
    return "YUV4MPEG2 W" + std::to_string(plan.width) + " H" + std::to_string(plan.height) + " F" +
           std::to_string(plan.fpsNumerator) + ":" + std::to_string(plan.fpsDenominator) +
           " Ip A1:1 C420mpeg2 XYSCSS=420MPEG2\n";
}

std::optional<std::int64_t> frames(std::string_view progressLine) {
    if (progressLine.find("frames:") == std::string_view::npos)
        return std::nullopt;
    auto word = firstWord(progressLine);
    // std::from_chars takes a minus but no plus, so one plus is dropped: "+12" reads as 12, while
    // "+-12" keeps its plus and fails.
    if (!word.empty() && word.front() == '+' && word.size() > 1 && word[1] != '-')
        word.remove_prefix(1);
    std::int64_t count = 0;
    const auto* end = word.data() + word.size();
    auto [stop, error] = std::from_chars(word.data(), end, count);
    // The number must fill the whole word: "12/300" stops at the slash and gives nothing.
    if (word.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return count;
}

}  // namespace veltrin::X264Arguments
