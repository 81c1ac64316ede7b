/*
 * Walks the nested boxes of a movie header to tell whether one track's edit list changes its speed
 * and how long its samples last on average. Both entry points find the track by its ID, then go
 * down from it to the boxes they need. A missing box ends in false or an empty optional.
 */
#include "VeltrinCore/video/MovieEdits.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

#include "VeltrinCore/containers/BoxReader.h"

namespace veltrin::MovieEdits {

namespace {

// The first child of `type` inside [begin, end).
std::optional<BoxReader::Box> child(const BoxReader& reader, std::int64_t begin, std::int64_t end,
                                    const std::string& type) {
    for (auto at = begin; at < end;) {
        auto box = reader.box(at, end);
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        // Jumping to the box's end skips its contents, so only direct children are compared;
        // descendant goes deeper with one call per level.
        at = box->end;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> trackID(const BoxReader& reader, const BoxReader::Box& trak) {
    auto header = child(reader, trak.payload, trak.end, "tkhd");
    if (!header)
        return std::nullopt;
    auto version = reader.byte(header->payload);
    if (!version)
        return std::nullopt;
    // The ID follows four bytes of version and flags and two times, of 8 bytes each in version 1
    // and 4 otherwise: 4 + 16 = 20, or 4 + 8 = 12.
    return reader.uint(header->payload + (*version == 1 ? 20 : 12), 4);
}

bool editsScaleTime(const BoxReader& reader, const BoxReader::Box& trak) {
    auto edits = child(reader, trak.payload, trak.end, "edts");
    auto list = edits ? child(reader, edits->payload, edits->end, "elst") : std::nullopt;
    if (!list)
        return false;
    auto version = reader.byte(list->payload);
    auto count = reader.uint(list->payload + 4, 4);
    if (!version || !count)
        return false;
    int timeBytes = *version == 1 ? 8 : 4;
    auto at = list->payload + 8;
    // An entry is a duration, a media time and a four-byte rate, 20 or 12 bytes in all. The second
    // condition stops the loop at the box's end when the count promises more entries than fit.
    for (std::uint64_t i = 0; i < *count && at + 2 * timeBytes + 4 <= list->end; ++i) {
        auto mediaTime = reader.uint(at + timeBytes, timeBytes);
        auto rate = reader.uint(at + 2 * timeBytes, 4);
        at += 2 * timeBytes + 4;
        // All bits set is -1 as a signed media time, which marks an edit that plays no media.
        bool empty = mediaTime == (timeBytes == 8 ? UINT64_MAX : 0xFFFFFFFFu);
        if (!rate || empty)
            continue;
        // 16.16 fixed point with a signed whole part.
        double speed = static_cast<std::int32_t>(static_cast<std::uint32_t>(*rate)) / 65536.0;
        // A stored rate of 0x00008000 is 32768 / 65536 = 0.5, far enough from 1 to count as
        // scaled.
        if (std::abs(speed - 1) > 0.01)
            return true;
    }
    return false;
}

// The track with `trackID` in a "moov" box.
std::optional<BoxReader::Box> track(const BoxReader& reader, std::uint32_t id) {
    auto movie = reader.box(0, reader.size());
    if (!movie || movie->type != "moov")
        return std::nullopt;
    for (auto at = movie->payload; at < movie->end;) {
        auto box = reader.box(at, movie->end);
        if (!box)
            return std::nullopt;
        // An ID that could not be read compares unequal to any number, so that track is passed
        // over and the search goes on.
        if (box->type == "trak" && trackID(reader, *box) == id)
            return box;
        at = box->end;
    }
    return std::nullopt;
}

// The child reached through `path` of nested box types.
std::optional<BoxReader::Box> descendant(const BoxReader& reader, const BoxReader::Box& box,
                                         std::initializer_list<const char*> path) {
    std::optional<BoxReader::Box> found = box;
    for (const char* type : path) {
        found = child(reader, found->payload, found->end, type);
        if (!found)
            return std::nullopt;
    }
    return found;
}

}  // namespace

std::optional<double> meanSampleSeconds(std::span<const std::uint8_t> moov, std::uint32_t trackID) {
    BoxReader reader(moov);
    auto trak = track(reader, trackID);
    auto header = trak ? descendant(reader, *trak, {"mdia", "mdhd"}) : std::nullopt;
    auto times = trak ? descendant(reader, *trak, {"mdia", "minf", "stbl", "stts"}) : std::nullopt;
    if (!header || !times)
        return std::nullopt;
    auto version = reader.byte(header->payload);
    if (!version)
        return std::nullopt;
    const auto scale = reader.uint(header->payload + (*version == 1 ? 20 : 12), 4).value_or(0);
    const auto count = reader.uint(times->payload + 4, 4).value_or(0);
    // In doubles: hostile counts and durations must not overflow.
    double samples = 0;
    double ticks = 0;
    auto at = times->payload + 8;
    for (std::uint64_t i = 0; i < count && at + 8 <= times->end; ++i, at += 8) {
        auto entrySamples = static_cast<double>(reader.uint(at, 4).value_or(0));
        samples += entrySamples;
        ticks += entrySamples * static_cast<double>(reader.uint(at + 4, 4).value_or(0));
    }
    // Checked before the scale, so a track with too few samples gives nothing even when its scale
    // is 0. It also keeps the division by `samples` below from meeting a zero.
    if (samples < 2)
        return std::nullopt;
    if (scale == 0 || scale > 0x7FFFFFFF)
        return std::nan("");
    // One entry of 100 samples of 1001 ticks at a scale of 30000 gives 100100 / 30000 / 100, about
    // 0.0334 s.
    return ticks / static_cast<double>(scale) / samples;
}

bool hasScaledTime(std::span<const std::uint8_t> moov, std::uint32_t trackID) {
    BoxReader reader(moov);
    auto trak = track(reader, trackID);
    return trak && editsScaleTime(reader, *trak);
}

}  // namespace veltrin::MovieEdits
