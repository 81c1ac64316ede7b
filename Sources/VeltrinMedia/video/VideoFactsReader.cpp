/*
 * Gathers what is known of one video from its size on disk, its opened source and a single decoded
 * picture, which tells where playback begins. `read` turns the exceptions thrown on the way into
 * an empty result, so `facts` and its helpers need no handling of their own. `facts` also gives
 * nothing when the times leave no playable length.
 */
#include "VeltrinMedia/video/VideoFactsReader.h"

#include <cmath>
#include <exception>
#include <tuple>

#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinMedia/video/VideoSource.h"

namespace veltrin {

namespace {

std::int64_t fileBytes(const std::filesystem::path& url) {
    std::error_code error;
    auto bytes = std::filesystem::file_size(url, error);
    return error ? 0 : static_cast<std::int64_t>(bytes);
}

// The presentation time of the first picture in display order; nothing when none decodes.
std::optional<double> firstFrameSeconds(const VideoSource& source) {
    VideoDecoder decoder(source, VideoDecoder::largestLevelPicture);
    double seconds = NAN;
    if (!decoder.next(seconds))
        return std::nullopt;
    // May be NaN, for a picture without a time; the finite check in `facts` turns that away.
    return seconds;
}

bool isHDR(const VideoSource& source) {
    // FFmpeg's names for the HLG and PQ curves; any other tag reads as not HDR.
    const auto& transfer = source.tags.transfer;
    return transfer == "arib-std-b67" || transfer == "smpte2084";
}

}  // namespace

std::optional<VideoFacts> VideoFactsReader::read(const std::filesystem::path& url) {
    try {
        return facts(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<VideoFacts> VideoFactsReader::facts(const std::filesystem::path& url) {
    std::int64_t bytes = fileBytes(url);
    VideoSource source = VideoSource::open(url, bytes);
    if (source.videoStream < 0)
        return std::nullopt;
    auto first = firstFrameSeconds(source);
    double end = source.trackEnd;
    // A start equal to the end is turned away too, so the length below is above zero: a first
    // picture at 0.5 s and an end at 10.5 s give 10 s.
    if (!first || !std::isfinite(*first) || !std::isfinite(end) || !(*first < end))
        return std::nullopt;
    const VideoProbe& probe = source.probe;
    VideoFacts facts;
    std::tie(facts.width, facts.height) =
        VideoFacts::displayedSize(probe.width, probe.height, source.display);
    facts.fps = source.statedFps;
    facts.hdr = isHDR(source);
    facts.audioChannels = source.firstSoundChannels;
    facts.audioBitsPerSecond = source.firstSoundBitsPerSecond;
    facts.bytes = bytes;
    facts.startSeconds = *first;
    facts.seconds = end - *first;
    return facts;
}

}  // namespace veltrin
