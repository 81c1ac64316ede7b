// What decoding a movie's pictures costs one core, packet by packet: each file's main picture
// stream decoded on one thread, the processor time of each packet taken from this thread's own
// clock around sending it and receiving what it gives.
//
//   decode-cost [--packets] [--sound] FILE...
//
// Prints one line a file: its codec and pixel format, its picture's area, its packets, their
// mean bytes and the mean nanoseconds each took; with --packets, a line for every packet too
// ("packet <bytes> <nanoseconds> <key>"), from which bench/video/decode-cost fits what a packet
// costs. With --sound, its first sound stream instead (its sample format and channels in place of
// the pixel format and area).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "../ProcessorTime.h"

namespace {

double threadSeconds() {
    return secondsOf(CLOCK_THREAD_CPUTIME_ID);
}

// Receives every picture the decoder has ready.
void drain(AVCodecContext* codec, AVFrame* frame) {
    while (avcodec_receive_frame(codec, frame) == 0)
        av_frame_unref(frame);
}

bool measure(const char* path, bool packets, AVMediaType kind) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        std::fprintf(stderr, "%s: cannot open\n", path);
        return false;
    }
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, kind, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) {
        std::fprintf(stderr, "%s: no such stream\n", path);
        avformat_close_input(&format);
        return false;
    }
    const auto* parameters = format->streams[index]->codecpar;
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, parameters);
    codec->thread_count = 1;
    codec->thread_type = 0;
    if (avcodec_open2(codec, decoder, nullptr) < 0) {
        std::fprintf(stderr, "%s: cannot open its decoder\n", path);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    long count = 0;
    double bytes = 0;
    double seconds = 0;
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            const double start = threadSeconds();
            if (avcodec_send_packet(codec, packet) == 0)
                drain(codec, frame);
            const double took = threadSeconds() - start;
            if (packets)
                std::printf("packet %d %.0f %d\n", packet->size, took * 1e9,
                            (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0);
            ++count;
            bytes += packet->size;
            seconds += took;
        }
        av_packet_unref(packet);
    }
    const double start = threadSeconds();
    avcodec_send_packet(codec, nullptr);
    drain(codec, frame);
    seconds += threadSeconds() - start;
    const bool sound = kind == AVMEDIA_TYPE_AUDIO;
    const char* pixels =
        sound ? av_get_sample_fmt_name(static_cast<AVSampleFormat>(parameters->format))
              : av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format));
    std::printf("file %s %s %s %d %ld %.0f %.0f\n", path, decoder->name, pixels ? pixels : "?",
                sound ? parameters->ch_layout.nb_channels : parameters->width * parameters->height,
                count, count ? bytes / static_cast<double>(count) : 0,
                count ? seconds / static_cast<double>(count) * 1e9 : 0);
    std::fflush(stdout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    int first = 1;
    bool packets = false;
    AVMediaType kind = AVMEDIA_TYPE_VIDEO;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        packets = packets || std::strcmp(argv[first], "--packets") == 0;
        if (std::strcmp(argv[first], "--sound") == 0)
            kind = AVMEDIA_TYPE_AUDIO;
    }
    bool all = true;
    for (int i = first; i < argc; ++i)
        all = measure(argv[i], packets, kind) && all;
    return all ? 0 : 1;
}
