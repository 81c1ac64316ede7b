#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "VeltrinCore/sound/PlayedSound.h"

// Which packets of a sound track a copy carries as they are, and when each is written on the
// copy's timeline, so that the copy plays what the source plays from the copy's first picture:
// the window [from, to) of the source's timeline. Whole packets are copied one after another,
// so this works only when every packet that plays there stays within the tolerance of its time
// however many joins come before it; a sound the edits cut between packets or space out must
// be encoded again. Ticks of the source stream's time base throughout. Pure.
namespace veltrin {

class SoundCopyPlan {
  public:
    struct Window {
        std::int64_t from = 0;
        std::int64_t to = 0;
        // How far a copied packet may lie from where the source plays it.
        std::int64_t tolerance = 0;
        // The most of the packets ahead of the first one that plays which are copied to prime
        // the decoder (the copy's edit list skips them).
        std::int64_t preroll = 0;
        // The least time before a sound that starts after the picture at which its first
        // written packet may lie: a muxer gives a track that starts earlier no empty edit,
        // and would play those packets.
        std::int64_t leastDelay = 0;
    };

    // A packet to copy: its place in the track's order and its time on the copy's timeline.
    struct Write {
        std::size_t index = 0;
        std::int64_t time = 0;
        bool operator==(const Write&) const = default;
    };

    struct Plan {
        std::vector<Write> writes;  // in the track's order; none when no sound plays there
        std::int64_t start = 0;     // where the first sample that plays lies on the copy's timeline
    };

    explicit SoundCopyPlan(const Window& window) : window_(window) {}

    // The track's next packet: its length and what plays of it.
    void add(std::int64_t duration, const std::optional<PlayedSound::Interval>& played);

    // The plan; nothing when one of the packets that play in the window would lie further
    // than the tolerance from its time, written right after the one before it, or one of them
    // after the first skips some of its samples.
    std::optional<Plan> plan() const;

  private:
    struct Packet {
        std::int64_t duration;
        std::optional<PlayedSound::Interval> played;
    };

    bool inWindow(const Packet& packet) const;
    // The packets ahead of `first` that prime the decoder, written before `firstTime`.
    void addPreroll(std::size_t first, std::int64_t firstTime, bool delayed, Plan& plan) const;

    Window window_;
    std::vector<Packet> packets_;
};

}  // namespace veltrin
