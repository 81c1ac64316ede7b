/*
 * Copies a sound stream without decoding it, in two passes over the file. plan reads the packets
 * through to decide which to keep and when each is to play. The object it returns opens the stream
 * afresh, and next reads it from the beginning, matching packets to the plan by their position in
 * the stream.
 */
#include "VeltrinMedia/sound/CopiedSound.h"

#include <cmath>
#include <utility>

#include "VeltrinCore/video/VideoShare.h"

namespace veltrin {

namespace {

std::int64_t ticks(double seconds, AVRational base) {
    return std::llround(seconds / av_q2d(base));
}

}  // namespace

std::unique_ptr<CopiedSound> CopiedSound::plan(const std::filesystem::path& path, int stream,
                                               double videoStart, double seconds) {
    SoundPackets packets(path, stream);
    const auto base = packets.stream()->time_base;
    // With a time base of 1/1000, a start of 2 s and a length of 3 s give the window 2000 to 5000.
    const auto from = ticks(videoStart, base);
    SoundCopyPlan plan(
        {from, from + ticks(seconds, base), ticks(VideoShare::soundTimeTolerance, base),
         ticks(VideoShare::soundPreroll, base), ticks(VideoShare::soundLeastDelay, base)});
    FFmpegOwned<AVPacket> packet(av_packet_alloc());
    std::optional<PlayedSound::Interval> played;
    while (packets.next(packet.get(), played)) {
        plan.add(packet->duration, played);
        av_packet_unref(packet.get());
    }
    auto planned = plan.plan();
    if (!planned)
        return nullptr;
    return std::unique_ptr<CopiedSound>(new CopiedSound(path, stream, std::move(*planned)));
}

CopiedSound::CopiedSound(const std::filesystem::path& path, int stream, SoundCopyPlan::Plan plan)
    : packets_(path, stream), plan_(std::move(plan)) {}

bool CopiedSound::next(AVPacket* packet) {
    std::optional<PlayedSound::Interval> played;
    while (written_ < plan_.writes.size() && packets_.next(packet, played)) {
        const auto& write = plan_.writes[written_];
        // Planned indices must rise, since reading only goes forward: for 3 and 4, packets 0 to 2
        // are dropped and the next two returned.
        if (read_++ != write.index) {
            av_packet_unref(packet);
            continue;
        }
        ++written_;
        // AAC frames play in the order they are stored, so presentation and decode times are
        // one; what the source skipped or discarded is the copy's edit list's to say.
        packet->pts = packet->dts = write.time;
        // The byte offset belonged to the source file; -1 marks it as unknown.
        packet->pos = -1;
        packet->flags &= ~AV_PKT_FLAG_DISCARD;
        av_packet_free_side_data(packet);
        return true;
    }
    av_packet_unref(packet);
    return false;
}

std::optional<double> CopiedSound::start() const {
    if (plan_.writes.empty())
        return std::nullopt;
    return static_cast<double>(plan_.start) * av_q2d(packets_.stream()->time_base);
}

}  // namespace veltrin
