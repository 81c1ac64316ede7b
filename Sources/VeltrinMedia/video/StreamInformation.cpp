/*
 * Runs avformat_find_stream_info with decoder options that limit its picture decoders and an
 * interrupt callback that limits its processor time. read puts both in place, and stops, which
 * FFmpeg calls with the Reading on read's stack, records when the time ran out. read then turns
 * that record into the exception of overspent.
 */
#include "VeltrinMedia/video/StreamInformation.h"

#include <cstdio>
#include <vector>

#include "VeltrinMedia/video/VideoDecoder.h"

namespace veltrin::StreamInformation {

namespace {

// What FFmpeg's interrupt callback weighs, which it calls before each packet it reads.
struct Reading {
    const Clock& processor;
    Clock::TimePoint start;
    bool stopped = false;
};

// Once true, `stopped` stays true, so read can tell afterwards that the limit and not the file
// ended the reading; a nonzero return makes FFmpeg abort.
int stops(void* opaque) {
    auto& reading = *static_cast<Reading*>(opaque);
    reading.stopped =
        reading.stopped || reading.processor.secondsSince(reading.start) > mostSeconds;
    return reading.stopped ? 1 : 0;
}

// The options of FFmpeg's decoder of each stream as it reads, one dictionary a stream.
class DecoderOptions {
  public:
    explicit DecoderOptions(const AVFormatContext& context)
        : options_(context.nb_streams, nullptr) {
        // FFmpeg expects one entry for every stream; those that are not video keep null, meaning
        // no options.
        for (unsigned i = 0; i < context.nb_streams; ++i)
            if (context.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                av_dict_set(&options_[i], "skip_frame", "nokey", 0);
                av_dict_set_int(&options_[i], "max_pixels", VideoDecoder::largestLevelPicture, 0);
            }
    }
    ~DecoderOptions() {
        for (auto* stream : options_)
            av_dict_free(&stream);
    }
    DecoderOptions(const DecoderOptions&) = delete;
    DecoderOptions& operator=(const DecoderOptions&) = delete;

    AVDictionary** data() { return options_.data(); }

  private:
    std::vector<AVDictionary*> options_;
};

[[noreturn]] void overspent(const Reading& reading) {
    char why[120];
    std::snprintf(why, sizeof why,
                  "reading the stream information took %.1f s of one core, %.1f s allowed",
                  reading.processor.secondsSince(reading.start), mostSeconds);
    VideoDecoder::stopDecodingFarMore(why);
}

}  // namespace

bool read(AVFormatContext* context, const Clock& processor) {
    DecoderOptions options(*context);
    Reading reading{processor, processor.now()};
    const auto before = context->interrupt_callback;
    context->interrupt_callback = {stops, &reading};
    const int status = avformat_find_stream_info(context, options.data());
    // Put back before anything here throws, as the temporary callback points at the local
    // `reading`.
    context->interrupt_callback = before;
    if (reading.stopped)
        overspent(reading);
    return status >= 0;
}

}  // namespace veltrin::StreamInformation
