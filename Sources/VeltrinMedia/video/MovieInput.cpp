#include "VeltrinMedia/video/MovieInput.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/WorkLimits.h"
#include "VeltrinCore/video/tables/SampleTables.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinMedia/video/PlainFileInput.h"
#include "VeltrinMedia/video/StreamInformation.h"
#include "VeltrinPlatform/files/FileDescriptor.h"
#include "VeltrinPlatform/files/RandomAccessFile.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {

namespace {

[[noreturn]] void unreadable() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

// The largest picture the decoders found in the movie's streams, in pixels.
std::uint64_t largestPicture(const AVFormatContext& context) {
    std::uint64_t largest = 0;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const auto* parameters = context.streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && parameters->width > 0 &&
            parameters->height > 0)
            largest = std::max(
                largest, std::uint64_t(parameters->width) * std::uint64_t(parameters->height));
    }
    return largest;
}

// Whether the tables of `movie`, each picture counted at `pictureArea` at least, fit; throws
// the sentence for edits that decode far more than they play when those alone do not, and the
// too-long sentence for edits that play the file's samples over and over.
bool tablesFit(const ByteSource& movie, std::uint64_t pictureArea) {
    const auto fit = SampleTables::judged(movie, pictureArea);
    if (fit == SampleTables::Fit::decodesFarMore)
        throw VeltrinError(FailureKind::refusal, Refusals::videoDecodesFarMore);
    if (fit == SampleTables::Fit::playsTooLong)
        throw VeltrinError(FailureKind::refusal, Refusals::videoTooLong);
    return fit == SampleTables::Fit::fits;
}

// The demuxer holding the file's headers, and as far as `reading` says; nothing when FFmpeg
// cannot open it or its tables claim too much. The file tried is held open while FFmpeg opens
// it, so the file opened is the file tried; a failed trial throws its own sentence.
FFmpegOwned<AVFormatContext> opened(const std::filesystem::path& path,
                                    MovieInput::Reading reading) {
    try {
        const FileDescriptor tried(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!tried.isOpen())
            return nullptr;
        MovieTrial::admit(path, tried.get());
        const auto held = "/proc/self/fd/" + std::to_string(tried.get());
        auto context = openPlainFile(held, "mov", "mov,mp4,m4a,3gp,3g2,mj2",
                                     [](const ByteSource& movie) { return tablesFit(movie, 0); });
        if (!context || reading == MovieInput::Reading::headers)
            return context;
        // The tables were weighed at the pictures' stated size; the decoders have now found the
        // size they decode at, which a hostile description understates.
        if (!StreamInformation::read(context.get(), threadProcessorClock()) ||
            !tablesFit(RandomAccessFile(held), largestPicture(*context)))
            return nullptr;
        return context;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

std::uint64_t MovieInput::ceilingOf(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat facts {};
    if (!file.isOpen() || fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return memoryCeiling;
    const auto entries =
        SampleTables::indexEntries(RandomAccessFile("/proc/self/fd/" + std::to_string(file.get())));
    const auto most = WorkLimits::video().memoryBytes;
    return entries < (most - memoryCeiling) / indexEntryBytes
               ? memoryCeiling + entries * indexEntryBytes
               : most;
}

MovieInput::MovieInput(const std::filesystem::path& path, Reading reading)
    : context_(opened(path, reading)) {
    if (!context_)
        unreadable();
}

bool MovieInput::read(AVPacket* packet) {
    int status = av_read_frame(context_.get(), packet);
    if (status == AVERROR_EOF)
        return false;
    if (status < 0)
        unreadable();
    return true;
}

FFmpegOwned<AVCodecContext> MovieInput::decoderFor(const AVStream* stream) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    FFmpegOwned<AVCodecContext> codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return nullptr;
    codec->pkt_timebase = stream->time_base;
    return codec;
}

int MovieInput::openDecoder(AVCodecContext* codec, const AVCodec* decoder) {
    return avcodec_open2(codec, decoder, nullptr);
}

}  // namespace veltrin
