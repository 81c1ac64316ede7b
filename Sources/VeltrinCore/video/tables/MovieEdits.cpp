#include "VeltrinCore/video/tables/MovieEdits.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeltrinCore/containers/BoxReader.h"
#include "VeltrinCore/video/tables/SampleRuns.h"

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

// One entry of an edit list: how long it lasts in the movie's time scale, whether it plays
// media at all, from where in the media's time scale and at what speed (16.16 fixed point with
// a signed whole part).
struct Edit {
    std::uint64_t duration;
    bool empty;
    std::uint64_t mediaTime;
    double speed;
};

// Calls `each` with the entries of the track's edit list, as far as they can be read.
void forEachEdit(const BoxReader& reader, const BoxReader::Box& trak,
                 const std::function<void(const Edit&)>& each) {
    auto edits = child(reader, trak.payload, trak.end, "edts");
    auto list = edits ? child(reader, edits->payload, edits->end, "elst") : std::nullopt;
    if (!list)
        return;
    auto version = reader.byte(list->payload);
    auto count = reader.uint(list->payload + 4, 4);
    if (!version || !count)
        return;
    int timeBytes = *version == 1 ? 8 : 4;
    auto at = list->payload + 8;
    for (std::uint64_t i = 0; i < *count && at + 2 * timeBytes + 4 <= list->end; ++i) {
        auto duration = reader.uint(at, timeBytes);
        auto mediaTime = reader.uint(at + timeBytes, timeBytes);
        auto rate = reader.uint(at + 2 * timeBytes, 4);
        at += 2 * timeBytes + 4;
        if (!duration || !mediaTime || !rate)
            return;
        each({*duration, *mediaTime == (timeBytes == 8 ? UINT64_MAX : 0xFFFFFFFFu), *mediaTime,
              static_cast<std::int32_t>(static_cast<std::uint32_t>(*rate)) / 65536.0});
    }
}

// A freeze-frame edit holds the picture at its media time: it plays no media at a speed.
bool editsScaleTime(const BoxReader& reader, const BoxReader::Box& trak) {
    bool scaled = false;
    forEachEdit(reader, trak, [&](const Edit& edit) {
        scaled = scaled || (!edit.empty && edit.speed != 0 && std::abs(edit.speed - 1) > 0.01);
    });
    return scaled;
}

// The first track of a "moov" box that `wanted` takes.
std::optional<BoxReader::Box> trackWhere(const BoxReader& reader,
                                         const std::function<bool(const BoxReader::Box&)>& wanted) {
    auto movie = reader.box(0, reader.size());
    if (!movie || movie->type != "moov")
        return std::nullopt;
    for (auto at = movie->payload; at < movie->end;) {
        auto box = reader.box(at, movie->end);
        if (!box)
            return std::nullopt;
        if (box->type == "trak" && wanted(*box))
            return box;
        at = box->end;
    }
    return std::nullopt;
}

// The track with `trackID` in a "moov" box.
std::optional<BoxReader::Box> track(const BoxReader& reader, std::uint32_t id) {
    return trackWhere(reader,
                      [&](const BoxReader::Box& trak) { return trackID(reader, trak) == id; });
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

// A full box's time scale: after its version, flags and two dates (32 or 64-bit each).
std::optional<std::uint64_t> timeScale(const BoxReader& reader, const BoxReader::Box& header) {
    auto version = reader.byte(header.payload);
    if (!version)
        return std::nullopt;
    auto scale = reader.uint(header.payload + (*version == 1 ? 20 : 12), 4);
    if (!scale || *scale == 0)
        return std::nullopt;
    return scale;
}

std::optional<BoxReader::Box> soundTrack(const BoxReader& reader) {
    return trackWhere(reader, [&](const BoxReader::Box& trak) {
        auto handler = descendant(reader, trak, {"mdia", "hdlr"});
        return handler && reader.fourCC(handler->payload + 8) == "soun";
    });
}

// An edit list of an empty edit and then the media from its start: where its entries lie,
// their times' width in bytes and the two edits' lengths.
struct LateStart {
    std::int64_t entries = 0;
    int size = 4;
    std::uint64_t empty = 0;
    std::uint64_t media = 0;
};

std::uint64_t noMedia(int size) {
    return size == 8 ? UINT64_MAX : 0xFFFFFFFFu;
}

std::optional<LateStart> lateStart(const BoxReader& reader, const BoxReader::Box& list) {
    const auto version = reader.byte(list.payload);
    if (!version || *version > 1 || reader.uint(list.payload + 4, 4) != 2)
        return std::nullopt;
    LateStart late{list.payload + 8, *version == 1 ? 8 : 4};
    const int entry = 2 * late.size + 4;
    auto empty = reader.uint(late.entries, late.size);
    auto media = reader.uint(late.entries + entry, late.size);
    if (!empty || !media || late.entries + 2 * entry > list.end ||
        reader.uint(late.entries + late.size, late.size) != noMedia(late.size) ||
        reader.uint(late.entries + entry + late.size, late.size) != 0)
        return std::nullopt;
    late.empty = *empty;
    late.media = *media;
    return late;
}

// `value` as `size` big-endian bytes at the end of `bytes`.
void append(std::vector<std::uint8_t>& bytes, std::uint64_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Two edits of `size`-byte times at normal speed: `delay` of nothing, then `length` of the
// media from `skip` on.
std::vector<std::uint8_t> waitThenPlay(int size, std::uint64_t delay, std::uint64_t length,
                                       std::uint64_t skip) {
    std::vector<std::uint8_t> bytes;
    for (auto [duration, from] : {std::pair{delay, noMedia(size)}, std::pair{length, skip}}) {
        append(bytes, duration, size);
        append(bytes, from, size);
        append(bytes, 0x00010000, 4);
    }
    return bytes;
}

// The bytes a full box holds after its version, flags and the `header` bytes that follow them.
std::uint64_t room(const BoxReader::Box& box, std::int64_t header) {
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(box.end - box.payload - 4 - header, 0));
}

// A sample table: where its entries start, how many it lists and the bytes each takes.
struct Table {
    std::int64_t entries = 0;
    std::uint64_t count = 0;
    int width = 4;

    std::optional<std::uint64_t> entry(const BoxReader& reader, std::uint64_t index,
                                       int offset = 0) const {
        return reader.uint(entries + static_cast<std::int64_t>(index) * width + offset, 4);
    }
};

// The first of the tables of `types` (with the width of their entries) in the sample table box
// `stbl`; nothing when none is there or its entries do not fit in it.
std::optional<Table> table(const BoxReader& reader, const BoxReader::Box& stbl,
                           std::initializer_list<std::pair<const char*, int>> types) {
    for (auto [type, width] : types) {
        auto box = child(reader, stbl.payload, stbl.end, type);
        if (!box)
            continue;
        auto count = reader.uint(box->payload + 4, 4);
        if (!count || *count > room(*box, 4) / static_cast<std::uint64_t>(width))
            return std::nullopt;
        return Table{box->payload + 8, *count, width};
    }
    return std::nullopt;
}

// The sizes of a track's samples: one for all, or one each of `bits` bits (4, 8, 16 or 32).
struct SampleSizes {
    std::uint64_t count = 0;
    std::uint64_t each = 0;  // 0: one size per sample
    std::int64_t entries = 0;
    int bits = 32;

    std::optional<std::uint64_t> of(const BoxReader& reader, std::uint64_t sample) const {
        if (each != 0)
            return each;
        const auto at = entries + static_cast<std::int64_t>(sample * bits / 8);
        auto field = reader.uint(at, std::max(bits / 8, 1));
        if (field && bits == 4)
            return sample % 2 == 0 ? *field >> 4 : *field & 0xF;
        return field;
    }
};

std::optional<SampleSizes> sampleSizes(const BoxReader& reader, const BoxReader::Box& stbl) {
    if (auto sizes = child(reader, stbl.payload, stbl.end, "stsz")) {
        auto each = reader.uint(sizes->payload + 4, 4);
        auto count = reader.uint(sizes->payload + 8, 4);
        if (!each || !count || (*each == 0 && *count > room(*sizes, 8) / 4))
            return std::nullopt;
        return SampleSizes{*count, *each, sizes->payload + 12, 32};
    }
    auto compact = child(reader, stbl.payload, stbl.end, "stz2");
    auto bits = compact ? reader.byte(compact->payload + 7) : std::nullopt;
    auto count = compact ? reader.uint(compact->payload + 8, 4) : std::nullopt;
    if (!bits || !count || (*bits != 4 && *bits != 8 && *bits != 16) ||
        *count > room(*compact, 8) * 8 / *bits)
        return std::nullopt;
    return SampleSizes{*count, 0, compact->payload + 12, *bits};
}

// Appends to `starts` where the samples of the chunk starting at `at` start, up to `perChunk`
// of them and no more than `sizes` counts; false when a size cannot be read.
bool placeChunk(const BoxReader& reader, const SampleSizes& sizes, std::uint64_t at,
                std::uint64_t perChunk, std::vector<std::uint64_t>& starts) {
    for (std::uint64_t i = 0; i < perChunk && starts.size() < sizes.count; ++i) {
        auto size = sizes.of(reader, starts.size());
        if (!size)
            return false;
        starts.push_back(at);
        at += *size;
    }
    return true;
}

// Where each sample starts, by chunks of `chunks` and the samples each entry of `runs` (the
// sample-to-chunk table) gives each chunk from its first (counted from 1) up to the next
// entry's.
std::optional<std::vector<std::uint64_t>> placeSamples(const BoxReader& reader, SampleSizes sizes,
                                                       Table runs, Table chunks) {
    std::vector<std::uint64_t> starts;
    for (std::uint64_t run = 0; run < runs.count && starts.size() < sizes.count; ++run) {
        auto first = runs.entry(reader, run);
        auto perChunk = runs.entry(reader, run, 4);
        auto next = run + 1 < runs.count ? runs.entry(reader, run + 1) : chunks.count + 1;
        if (!first || !perChunk || !next || *first == 0 || *perChunk == 0 || *next <= *first)
            return std::nullopt;
        const auto end = std::min(*next - 1, chunks.count);
        for (auto chunk = *first - 1; chunk < end && starts.size() < sizes.count; ++chunk) {
            auto at = reader.uint(chunks.entries + static_cast<std::int64_t>(chunk) * chunks.width,
                                  chunks.width);
            if (!at || !placeChunk(reader, sizes, *at, *perChunk, starts))
                return std::nullopt;
        }
    }
    return starts;
}

// The time scales of the movie holding `trak` (its header's) and of the track's media.
struct TimeScales {
    std::uint64_t movie;
    std::uint64_t media;
};

std::optional<TimeScales> timeScales(const BoxReader& reader, const BoxReader::Box& trak) {
    auto movie = reader.box(0, reader.size());
    auto movieHeader = movie ? child(reader, movie->payload, movie->end, "mvhd") : std::nullopt;
    auto mediaHeader = descendant(reader, trak, {"mdia", "mdhd"});
    auto movieScale = movieHeader ? timeScale(reader, *movieHeader) : std::nullopt;
    auto mediaScale = mediaHeader ? timeScale(reader, *mediaHeader) : std::nullopt;
    if (!movieScale || !mediaScale)
        return std::nullopt;
    return TimeScales{*movieScale, *mediaScale};
}

// What a track's time-to-sample table lists: its samples and the ticks they last together.
// In doubles: hostile counts and durations must not overflow.
struct SampleTimes {
    double samples = 0;
    double ticks = 0;
};

std::optional<SampleTimes> sampleTimes(const BoxReader& reader, const BoxReader::Box& trak) {
    auto table = descendant(reader, trak, {"mdia", "minf", "stbl", "stts"});
    if (!table)
        return std::nullopt;
    const auto count = reader.uint(table->payload + 4, 4).value_or(0);
    SampleTimes times;
    auto at = table->payload + 8;
    for (std::uint64_t i = 0; i < count && at + 8 <= table->end; ++i, at += 8) {
        auto samples = static_cast<double>(reader.uint(at, 4).value_or(0));
        times.samples += samples;
        times.ticks += samples * static_cast<double>(reader.uint(at + 4, 4).value_or(0));
    }
    return times;
}

}  // namespace

bool isFragmented(std::span<const std::uint8_t> moov) {
    BoxReader reader(moov);
    auto movie = reader.box(0, reader.size());
    return movie && movie->type == "moov" && child(reader, movie->payload, movie->end, "mvex");
}

std::optional<Overwrite> delayedSound(std::span<const std::uint8_t> moov, double delaySeconds,
                                      double skipSeconds) {
    BoxReader reader(moov);
    auto movie = reader.box(0, reader.size());
    auto trak = soundTrack(reader);
    auto movieHeader = trak ? child(reader, movie->payload, movie->end, "mvhd") : std::nullopt;
    auto mediaHeader = trak ? descendant(reader, *trak, {"mdia", "mdhd"}) : std::nullopt;
    auto list = trak ? descendant(reader, *trak, {"edts", "elst"}) : std::nullopt;
    auto movieScale = movieHeader ? timeScale(reader, *movieHeader) : std::nullopt;
    auto mediaScale = mediaHeader ? timeScale(reader, *mediaHeader) : std::nullopt;
    auto late = list ? lateStart(reader, *list) : std::nullopt;
    if (!late || !movieScale || !mediaScale)
        return std::nullopt;
    const auto delay = static_cast<std::uint64_t>(std::llround(delaySeconds * double(*movieScale)));
    const auto skip = static_cast<std::uint64_t>(std::llround(skipSeconds * double(*mediaScale)));
    const auto end = late->empty + late->media;
    if (delay > end || skip >= noMedia(late->size) / 2)
        return std::nullopt;
    return Overwrite{static_cast<std::size_t>(late->entries),
                     waitThenPlay(late->size, delay, end - delay, skip)};
}

std::optional<double> meanSampleSeconds(std::span<const std::uint8_t> moov, std::uint32_t trackID) {
    BoxReader reader(moov);
    auto trak = track(reader, trackID);
    auto header = trak ? descendant(reader, *trak, {"mdia", "mdhd"}) : std::nullopt;
    auto times = trak ? sampleTimes(reader, *trak) : std::nullopt;
    if (!header || !times)
        return std::nullopt;
    auto version = reader.byte(header->payload);
    if (!version)
        return std::nullopt;
    const auto scale = reader.uint(header->payload + (*version == 1 ? 20 : 12), 4).value_or(0);
    if (times->samples < 2)
        return std::nullopt;
    if (scale == 0 || scale > 0x7FFFFFFF)
        return std::nan("");
    return times->ticks / static_cast<double>(scale) / times->samples;
}

namespace {

// Where the track's last picture stops being shown, in media ticks: pictures shown later than
// decoded (by the composition offsets) end past the time-to-sample table's own end. Where the
// offsets cannot be read, the table's end.
double presentedEnd(std::span<const std::uint8_t> moov, std::uint32_t trackID,
                    const SampleTimes& times) {
    const auto presented = compositionTimes(moov, trackID, SampleRuns::mostSamples);
    if (!presented || presented->empty() || !(times.samples > 0))
        return times.ticks;
    const double last = double(*std::max_element(presented->begin(), presented->end()));
    return std::max(times.ticks, last + times.ticks / times.samples);
}

}  // namespace

std::optional<double> editedSeconds(std::span<const std::uint8_t> moov, std::uint32_t trackID) {
    BoxReader reader(moov);
    auto trak = track(reader, trackID);
    auto scales = trak ? timeScales(reader, *trak) : std::nullopt;
    auto times = trak ? sampleTimes(reader, *trak) : std::nullopt;
    if (!scales || !times)
        return std::nullopt;
    const double mediaEnd = presentedEnd(moov, trackID, *times);
    const double ticksPerMovieTick = double(scales->media) / double(scales->movie);
    double at = 0;
    double end = 0;
    std::optional<double> first;
    forEachEdit(reader, *trak, [&](const Edit& edit) {
        const double ticks = std::round(double(edit.duration) * ticksPerMovieTick);
        if (!edit.empty) {
            // A freeze-frame edit holds its picture to its end; any other runs out with the
            // media.
            const double left = edit.speed == 0 ? ticks : mediaEnd - double(edit.mediaTime);
            // An edit of media past the track's end plays nothing: FFmpeg shows no picture for it.
            if (left > 0) {
                first = first.value_or(at);
                end = std::max(end, at + std::min(left, ticks));
            }
        }
        at += ticks;
    });
    if (!first)
        return std::nullopt;
    return (end - *first) / double(scales->media);
}

std::vector<double> editStarts(std::span<const std::uint8_t> moov, std::uint32_t trackID,
                               std::size_t most) {
    BoxReader reader(moov);
    auto movie = reader.box(0, reader.size());
    auto trak = track(reader, trackID);
    auto movieHeader = trak ? child(reader, movie->payload, movie->end, "mvhd") : std::nullopt;
    auto scale = movieHeader ? timeScale(reader, *movieHeader) : std::nullopt;
    auto list = trak ? descendant(reader, *trak, {"edts", "elst"}) : std::nullopt;
    auto version = list ? reader.byte(list->payload) : std::nullopt;
    std::vector<double> starts;
    if (!scale || !version)
        return starts;
    const int size = *version == 1 ? 8 : 4;
    const auto count = reader.uint(list->payload + 4, 4).value_or(0);
    // In doubles: hostile durations must not overflow.
    double at = 0;
    auto entry = list->payload + 8;
    for (std::uint64_t i = 0;
         i < count && entry + 2 * size + 4 <= list->end && starts.size() < most;
         ++i, entry += 2 * size + 4) {
        if (i > 0)
            starts.push_back(at / static_cast<double>(*scale));
        at += static_cast<double>(reader.uint(entry, size).value_or(0));
    }
    return starts;
}

std::optional<std::vector<std::uint64_t>> sampleStarts(std::span<const std::uint8_t> moov,
                                                       std::uint32_t trackID, std::uint64_t most) {
    BoxReader reader(moov);
    auto trak = track(reader, trackID);
    auto stbl = trak ? descendant(reader, *trak, {"mdia", "minf", "stbl"}) : std::nullopt;
    auto sizes = stbl ? sampleSizes(reader, *stbl) : std::nullopt;
    auto runs = stbl ? table(reader, *stbl, {{"stsc", 12}}) : std::nullopt;
    auto chunks = stbl ? table(reader, *stbl, {{"stco", 4}, {"co64", 8}}) : std::nullopt;
    if (!sizes || !runs || !chunks || sizes->count > most)
        return std::nullopt;
    return placeSamples(reader, *sizes, *runs, *chunks);
}

std::optional<std::vector<std::int64_t>> compositionTimes(std::span<const std::uint8_t> moov,
                                                          std::uint32_t trackID,
                                                          std::uint64_t most) {
    BoxReader reader(moov);
    auto trak = track(reader, trackID);
    auto stbl = trak ? descendant(reader, *trak, {"mdia", "minf", "stbl"}) : std::nullopt;
    auto times = stbl ? table(reader, *stbl, {{"stts", 8}}) : std::nullopt;
    if (!times)
        return std::nullopt;
    std::vector<std::int64_t> presented;
    std::int64_t decoded = 0;
    for (std::uint64_t entry = 0; entry < times->count; ++entry) {
        auto count = times->entry(reader, entry);
        auto ticks = times->entry(reader, entry, 4);
        if (!count || !ticks || *count > most - presented.size())
            return std::nullopt;
        for (std::uint64_t i = 0; i < *count; ++i, decoded += static_cast<std::int64_t>(*ticks))
            presented.push_back(decoded);
    }
    // Offsets as FFmpeg reads them, signed whatever the table's version; samples past the
    // table's last keep their decoding times.
    auto offsets = table(reader, *stbl, {{"ctts", 8}});
    std::size_t sample = 0;
    for (std::uint64_t entry = 0; offsets && entry < offsets->count; ++entry) {
        auto count = offsets->entry(reader, entry);
        auto offset = offsets->entry(reader, entry, 4);
        if (!count || !offset)
            return std::nullopt;
        const auto signedOffset = static_cast<std::int32_t>(static_cast<std::uint32_t>(*offset));
        for (std::uint64_t i = 0; i < *count && sample < presented.size(); ++i)
            presented[sample++] += signedOffset;
    }
    return presented;
}

bool hasScaledTime(std::span<const std::uint8_t> moov, std::uint32_t trackID) {
    BoxReader reader(moov);
    auto trak = track(reader, trackID);
    return trak && editsScaleTime(reader, *trak);
}

std::vector<Stretch> heldStretches(std::span<const std::uint8_t> moov, std::uint32_t trackID) {
    BoxReader reader(moov);
    auto trak = track(reader, trackID);
    auto scales = trak ? timeScales(reader, *trak) : std::nullopt;
    std::vector<Stretch> held;
    if (!scales)
        return held;
    // Each edit's length in the media's time scale, rounded as the demuxer rounds it; the
    // edits follow one another on the track's timeline.
    const double ticksPerMovieTick = double(scales->media) / double(scales->movie);
    double at = 0;
    forEachEdit(reader, *trak, [&](const Edit& edit) {
        const double ticks = std::round(double(edit.duration) * ticksPerMovieTick);
        if (!edit.empty && edit.speed == 0)
            held.push_back({at / double(scales->media), ticks / double(scales->media)});
        at += ticks;
    });
    return held;
}

}  // namespace veltrin::MovieEdits
