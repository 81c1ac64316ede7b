#include "VeltrinCore/video/tables/SegmentIndex.h"

#include <algorithm>
#include <utility>

#include "VeltrinCore/containers/BoxReader.h"

namespace veltrin::SegmentIndex {

namespace {

// A subsegment's duration as its writer meant it: a negative one runs backwards.
std::int64_t signedDuration(std::uint64_t duration) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(duration));
}

// Where the index `sidx` of the track `trackID` places its latest subsegment's start and the
// end of its last one, in seconds, when it runs backwards; nothing when it does not, is of
// another track, or cannot be read.
std::optional<std::pair<double, double>> startAndEnd(std::span<const std::uint8_t> sidx,
                                                     std::uint32_t trackID) {
    const BoxReader reader(sidx);
    const auto box = reader.box(0, reader.size());
    if (!box || box->type != "sidx" || reader.uint(box->payload + 4, 4) != trackID)
        return std::nullopt;
    const auto version = reader.byte(box->payload);
    const auto scale = reader.uint(box->payload + 8, 4);
    const int timeBytes = version == 0 ? 4 : 8;
    const auto earliest = reader.uint(box->payload + 12, timeBytes);
    const auto countAt = box->payload + 12 + 2 * timeBytes + 2;
    const auto count = reader.uint(countAt, 2);
    if (!version || !scale || *scale == 0 || !earliest || !count)
        return std::nullopt;
    bool backwards = false;
    double start = static_cast<double>(*earliest);
    double latest = start;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto duration = reader.uint(countAt + 2 + 12 * static_cast<std::int64_t>(i) + 4, 4);
        if (!duration)
            return std::nullopt;
        backwards = backwards || signedDuration(*duration) < 0;
        latest = std::max(latest, start);
        start += static_cast<double>(signedDuration(*duration));
    }
    if (!backwards)
        return std::nullopt;
    const auto seconds = static_cast<double>(*scale);
    return std::pair{latest / seconds, start / seconds};
}

}  // namespace

std::optional<double> meantSeconds(const std::vector<std::vector<std::uint8_t>>& boxes,
                                   std::uint32_t trackID, double lastPictureSeconds) {
    std::optional<double> meant;
    for (const auto& box : boxes) {
        if (const auto placed = startAndEnd(box, trackID))
            meant =
                std::max({meant.value_or(0), placed->first + lastPictureSeconds, placed->second});
    }
    return meant;
}

}  // namespace veltrin::SegmentIndex
