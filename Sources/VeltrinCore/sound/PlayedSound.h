#pragma once

#include <cstdint>
#include <optional>

// What a player that reads a movie as FFmpeg's demuxer does plays of each packet of a sound
// track, told the packets in the order the demuxer gives them. All times are ticks of the
// stream's time base. Pure; one per pass over a stream.
namespace veltrin {

class PlayedSound {
  public:
    // How the demuxer's times and discard flags are to be read.
    enum class Reading {
        // A movie indexed from its sample tables, whose edit lists the demuxer follows: a packet
        // flagged to be discarded is decoded only to prime the decoder for the edit after it
        // and plays nothing; the samples a packet says to skip (the first edit's start inside a
        // packet, an encoder's priming) are skipped from the packets that follow, discarded
        // ones included, as FFmpeg's decoders do; the rest plays at the packets' times.
        edited,
        // A fragmented movie, whose discard flags only mark a packet timed at or before the one
        // ahead of it (the demuxer's guess at fragments whose times a writer rounded, not an
        // edit): every packet plays but for the samples it skips, starting where the one before
        // it ends when it is timed earlier.
        inOrder,
    };

    struct Packet {
        std::int64_t pts = 0;
        std::int64_t duration = 0;
        bool discard = false;
        std::optional<std::int64_t> skip;  // ticks to skip from here on, when the packet says so
    };

    // Where a packet's samples begin on the timeline (`begin`, as if none were skipped), where
    // the first one that plays starts and where the last one ends.
    struct Interval {
        std::int64_t begin = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool operator==(const Interval&) const = default;
    };

    explicit PlayedSound(Reading reading) : reading_(reading) {}

    // What plays of the next packet: nothing for one that only primes the decoder or whose
    // samples are all skipped.
    std::optional<Interval> play(const Packet& packet);

  private:
    Reading reading_;
    std::int64_t skip_ = 0;
    std::optional<std::int64_t> end_;
};

}  // namespace veltrin
