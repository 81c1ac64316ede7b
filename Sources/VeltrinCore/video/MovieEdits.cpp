#include "VeltrinCore/video/MovieEdits.h"

#include <cmath>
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
    for (std::uint64_t i = 0; i < *count && at + 2 * timeBytes + 4 <= list->end; ++i) {
        auto mediaTime = reader.uint(at + timeBytes, timeBytes);
        auto rate = reader.uint(at + 2 * timeBytes, 4);
        at += 2 * timeBytes + 4;
        bool empty = mediaTime == (timeBytes == 8 ? UINT64_MAX : 0xFFFFFFFFu);
        if (!rate || empty)
            continue;
        // 16.16 fixed point with a signed whole part.
        double speed = static_cast<std::int32_t>(static_cast<std::uint32_t>(*rate)) / 65536.0;
        if (std::abs(speed - 1) > 0.01)
            return true;
    }
    return false;
}

}  // namespace

bool hasScaledTime(std::span<const std::uint8_t> moov, std::uint32_t trackID) {
    BoxReader reader(moov);
    auto movie = reader.box(0, reader.size());
    if (!movie || movie->type != "moov")
        return false;
    for (auto at = movie->payload; at < movie->end;) {
        auto box = reader.box(at, movie->end);
        if (!box)
            return false;
        if (box->type == "trak" && veltrin::MovieEdits::trackID(reader, *box) == trackID)
            return editsScaleTime(reader, *box);
        at = box->end;
    }
    return false;
}

}  // namespace veltrin::MovieEdits
