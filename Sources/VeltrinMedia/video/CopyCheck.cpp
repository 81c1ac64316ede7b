/*
 * Judges a finished copy against its plan and its source, and gives the first failure found as the
 * verdict. The tests on the file itself come first: its tracks, the picture's length, and the
 * order of its top-level boxes. Only a copy that passes them and has sound goes on to the
 * comparison that decodes both sounds. Later tests lean on earlier ones, so their order matters.
 */
#include "VeltrinMedia/video/CopyCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>

#include "VeltrinMedia/sound/SoundComparison.h"
#include "VeltrinMedia/video/PlainFileInput.h"

namespace veltrin::CopyCheck {

namespace {

std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Null both when the file cannot be opened and when its streams cannot be probed, so the caller
// has one case to handle.
FFmpegOwned<AVFormatContext> openCopy(const std::filesystem::path& copy) {
    auto context = openPlainFile(copy, "mp4");
    if (context && avformat_find_stream_info(context.get(), nullptr) < 0)
        return nullptr;
    return context;
}

int countOf(const AVFormatContext* context, AVMediaType type) {
    return static_cast<int>(std::count_if(
        context->streams, context->streams + context->nb_streams,
        [type](const AVStream* stream) { return stream->codecpar->codec_type == type; }));
}

bool pictureMatches(const AVFormatContext* context, const VideoPlan& plan) {
    const int index = av_find_best_stream(const_cast<AVFormatContext*>(context), AVMEDIA_TYPE_VIDEO,
                                          -1, -1, nullptr, 0);
    if (index < 0)
        return false;
    const auto* picture = context->streams[index]->codecpar;
    return picture->codec_id == AV_CODEC_ID_H264 &&
           picture->codec_tag == MKTAG('a', 'v', 'c', '1') && picture->width == plan.width &&
           picture->height == plan.height;
}

// Call only once pictureMatches has found a video stream, since the index is used untested. A
// stream without a length of its own gets the container's, which FFmpeg counts in AV_TIME_BASE
// units.
double pictureSeconds(const AVFormatContext* context) {
    const int index = av_find_best_stream(const_cast<AVFormatContext*>(context), AVMEDIA_TYPE_VIDEO,
                                          -1, -1, nullptr, 0);
    const auto* picture = context->streams[index];
    if (picture->duration == AV_NOPTS_VALUE)
        return static_cast<double>(context->duration) / AV_TIME_BASE;
    return static_cast<double>(picture->duration) * av_q2d(picture->time_base);
}

// The picture's length, not the file's: the sound may run on past it, the last picture held.
bool durationMatches(const AVFormatContext* context, double sourceSeconds) {
    // Tested first because pictureSeconds may fall back on this value.
    if (context->duration == AV_NOPTS_VALUE)
        return false;
    const double seconds = pictureSeconds(context);
    // The larger allowance holds: a 30 s source allows 1 s either way, a 600 s one 12 s, and the
    // two meet at 50 s.
    return std::abs(seconds - sourceSeconds) <= std::max(0.02 * sourceSeconds, 1.0);
}

Verdict soundVerdict(const std::filesystem::path& copy, const VideoSource& source,
                     double videoStart, double gain) {
    // A comparison that throws counts as out of step, so a sound that could not be compared never
    // passes.
    try {
        const auto finding = SoundComparison::compare(copy, source.url, source.audioStream.value(),
                                                      videoStart, gain);
        return {finding.inStep ? Verdict::Outcome::passes : Verdict::Outcome::soundOutOfStep,
                "sound " + finding.description()};
    } catch (const std::exception& error) {
        return {Verdict::Outcome::soundOutOfStep,
                std::string("sound could not be compared: ") + error.what()};
    }
}

}  // namespace

Verdict check(const std::filesystem::path& copy, const VideoPlan& plan, const VideoSource& source,
              double videoStart, double soundGain) {
    auto context = openCopy(copy);
    if (!context)
        return {Verdict::Outcome::malformed, "the copy cannot be read"};
    const int sounds = countOf(context.get(), AVMEDIA_TYPE_AUDIO);
    // A plan that passes audio allows one sound track at most, any other plan none. Refusing sound
    // where the source has no audio stream also ensures that soundVerdict finds a stream number to
    // read.
    if (countOf(context.get(), AVMEDIA_TYPE_VIDEO) != 1 || !pictureMatches(context.get(), plan) ||
        sounds > (plan.passesAudio ? 1 : 0) || (sounds > 0 && !source.audioStream))
        return {Verdict::Outcome::malformed, "the copy's tracks are not the plan's"};
    if (!durationMatches(context.get(), source.probe.durationSeconds))
        return {Verdict::Outcome::malformed, "the copy's picture is not the source's length"};
    if (!hasFastStart(copy))
        return {Verdict::Outcome::malformed, "the copy has no fast start"};
    if (sounds == 0)
        return {Verdict::Outcome::passes, "no sound"};
    return soundVerdict(copy, source, videoStart, soundGain);
}

// Steps from one top-level box to the next by their sizes until the index (moov) or the media data
// (mdat) turns up, whichever is first. With a 32-byte ftyp at 0 and moov after it, the second step
// reads at 32 and answers true.
bool hasFastStart(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const auto end = in.tellg();
    const std::uint64_t length = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    std::uint64_t offset = 0;
    while (offset + 8 <= length) {
        unsigned char header[16] = {};
        // A read cut short by the end of the file sets the fail bit, and seekg does nothing while
        // that is set.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(header), sizeof header);
        const auto got = in.gcount();
        if (got < 8)
            return false;
        const std::string type(reinterpret_cast<const char*>(header) + 4, 4);
        if (type == "moov")
            return true;
        if (type == "mdat")
            return false;
        std::uint64_t size = bigEndian(header, 4);
        // A 32-bit size of 1 means that the real size is in the eight bytes after the type.
        if (size == 1 && got == 16)
            size = bigEndian(header + 8, 8);
        // Size 0 marks a box that runs to the end of the file, so nothing can follow it, and the
        // offset would never advance. The other bound keeps the offset within a signed 64-bit file
        // position.
        if (size == 0 || size > std::numeric_limits<std::int64_t>::max() - offset)
            return false;
        offset += size;
    }
    return false;
}

}  // namespace veltrin::CopyCheck
