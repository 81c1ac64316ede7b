#include "VeltrinCore/video/tables/EditedIndex.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "VeltrinCore/base/Saturating.h"
#include "VeltrinCore/video/tables/BoxType.h"

namespace veltrin {

namespace {

// Times in ticks of the track's time scale: sums of up to 2^32 durations of up to 2^31 ticks,
// and edits' durations brought from the movie's time scale, which 64 bits cannot all hold.
using Ticks = __int128;
// Bytes of samples: sums of up to 2^32 sizes of up to 2^32 bytes.
using Bytes = unsigned __int128;

// No edited movie comes near; a list this long is followed no further.
constexpr std::uint64_t mostEdits = 65'536;
constexpr std::uint64_t largestCount = 0x7FFFFFFF;
constexpr std::int64_t mostTicks = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t leastTicks = std::numeric_limits<std::int64_t>::min();

std::int64_t clamped(Ticks value) {
    return static_cast<std::int64_t>(std::clamp<Ticks>(value, leastTicks, mostTicks));
}

// FFmpeg reads a time scale as a signed 32-bit number and takes 1 for one that is not positive.
std::uint64_t timeScale(std::uint64_t stated) {
    return stated >= 1 && stated <= largestCount ? stated : 1;
}

// The starting times of a track's samples, read forward through its time-to-sample table.
// FFmpeg gives every sample past the table's samples the duration of its last entry, and stays
// on an entry that counts no samples. Only the last entry may last no time: its samples all start
// where it does.
class SampleTimes {
  public:
    SampleTimes(const EditedIndex::Read& read, std::uint64_t payload, std::uint64_t samples)
        : read_(read), payload_(payload), entries_(*read(payload + 4, 4)), samples_(samples) {
        load();
    }

    // How many samples start at `time` or before; asked with times that never fall.
    std::uint64_t startingBy(std::int64_t time) {
        if (time < 0)
            return 0;
        while (!last_ && first_ + count_ < samples_ && start_ + Ticks{count_} * ticks_ <= time)
            next();
        if (ticks_ == 0)
            return time >= start_ ? samples_ : first_;
        const Ticks within = (time - start_) / ticks_ + 1;
        const auto started = last_ ? within : std::min<Ticks>(within, count_);
        return static_cast<std::uint64_t>(std::min<Ticks>(first_ + started, samples_));
    }

  private:
    void load() {
        const auto at = payload_ + 8 + 8 * index_;
        count_ = *read_(at, 4);
        ticks_ = *read_(at + 4, 4);
        last_ = index_ + 1 == entries_ || count_ == 0;
    }

    void next() {
        start_ += Ticks{count_} * ticks_;
        first_ += count_;
        ++index_;
        load();
    }

    const EditedIndex::Read& read_;
    std::uint64_t payload_;
    std::uint64_t entries_;
    std::uint64_t samples_;
    std::uint64_t index_ = 0;
    std::uint64_t first_ = 0;
    Ticks start_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t ticks_ = 1;
    bool last_ = true;
};

// The starting times of the entries FFmpeg cuts the chunks of a sound track of single frames
// into, read forward through its sample-to-chunk table: each chunk's frames in pieces of 1,024,
// or of one packet when the sound's packets hold 160 frames or more, so counted here as pieces
// of 160 (never fewer than FFmpeg's), the last of a chunk what remains. A frame lasts a tick.
class PieceTimes {
  public:
    PieceTimes(const EditedIndex::Read& read, std::uint64_t table, std::uint64_t chunks)
        : read_(read), table_(table), entries_(*read(table + 4, 4)), chunks_(chunks) {
        load();
    }

    // How many pieces start at `time` or before; asked with times that never fall.
    std::uint64_t startingBy(std::int64_t time) {
        if (time < 0)
            return 0;
        while (chunk_ < chunks_ && start_ + frames_ <= time) {
            passed_ = saturating::sum(passed_, piecesOf(frames_));
            start_ += frames_;
            if (++chunk_ < chunks_)
                load();
        }
        if (chunk_ == chunks_)
            return passed_;
        const auto within = static_cast<std::uint64_t>((time - start_) / leastPiece + 1);
        return saturating::sum(passed_, std::min(within, piecesOf(frames_)));
    }

    // Whether the table is as FFmpeg reads it without repair: first chunks rising from 1 and
    // counts of 1 to 2^31 - 1 frames.
    static bool plain(const EditedIndex::Read& read, std::uint64_t table, std::uint64_t end) {
        const auto entries = end - table >= 8 ? *read(table + 4, 4) : 0;
        if (entries == 0 || table + 8 + 12 * entries > end)
            return false;
        std::uint64_t previous = 0;
        for (std::uint64_t i = 0; i < entries; ++i) {
            const auto first = *read(table + 8 + 12 * i, 4);
            const auto frames = *read(table + 12 + 12 * i, 4);
            if ((i == 0 && first != 1) || first <= previous || frames < 1 || frames > largestCount)
                return false;
            previous = first;
        }
        return true;
    }

  private:
    static constexpr std::uint64_t leastPiece = 160;

    static std::uint64_t piecesOf(std::uint64_t frames) {
        return (frames + leastPiece - 1) / leastPiece;
    }

    // The frames of the current chunk, from the last entry whose first chunk it has reached.
    void load() {
        while (entry_ + 1 < entries_ && *read_(table_ + 8 + 12 * (entry_ + 1), 4) <= chunk_ + 1)
            ++entry_;
        frames_ = *read_(table_ + 12 + 12 * entry_, 4);
    }

    const EditedIndex::Read& read_;
    std::uint64_t table_;
    std::uint64_t entries_;
    std::uint64_t chunks_;
    std::uint64_t entry_ = 0;
    std::uint64_t chunk_ = 0;
    Ticks start_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t passed_ = 0;
};

// The key frames FFmpeg marks, read forward through the track's key frame table: without a
// table every sample. FFmpeg matches the table's sample numbers, counted from 1, in order, and
// stops marking at the first that does not rise; a table that starts at 0, or is empty, is
// taken to mark none, fewer than FFmpeg's, which only makes the edits reach further.
class KeyFrames {
  public:
    KeyFrames(const EditedIndex::Read& read, std::optional<std::uint64_t> table,
              std::uint64_t samples)
        : read_(read), table_(table), samples_(samples) {
        entries_ = table ? read(*table + 4, 4).value_or(0) : 0;
    }

    // The last key frame at or before sample `index`; asked with indexes that never fall.
    std::optional<std::uint64_t> lastBy(std::uint64_t index) {
        if (!table_)
            return std::min(index, samples_ - 1);
        while (sampleOf(passed_) && *sampleOf(passed_) <= index)
            ++passed_;
        return passed_ > 0 ? sampleOf(passed_ - 1) : std::nullopt;
    }

    // The `nth` (from 1) key frame at or after sample `index`; asked with indexes that never fall.
    std::optional<std::uint64_t> from(std::uint64_t index, std::uint64_t nth) {
        if (!table_)
            return index + nth - 1 < samples_ ? std::optional(index + nth - 1) : std::nullopt;
        while (sampleOf(passed_) && *sampleOf(passed_) < index)
            ++passed_;
        return sampleOf(passed_ + nth - 1);
    }

  private:
    // The sample of the table's `entry`; nothing past the entries FFmpeg matches.
    std::optional<std::uint64_t> sampleOf(std::uint64_t entry) {
        while (rising_ <= entry && rising_ < entries_) {
            const auto number = read_(*table_ + 8 + 4 * rising_, 4);
            if (!number || *number <= previous_ || *number > samples_)
                break;
            previous_ = *number;
            ++rising_;
        }
        return entry < rising_ ? std::optional(*read_(*table_ + 8 + 4 * entry, 4) - 1)
                               : std::nullopt;
    }

    const EditedIndex::Read& read_;
    std::optional<std::uint64_t> table_;
    std::uint64_t samples_;
    std::uint64_t entries_ = 0;
    std::uint64_t rising_ = 0;
    std::uint64_t previous_ = 0;
    std::uint64_t passed_ = 0;
};

// The bytes of a track's samples as its one sample-size table gives them ("stsz", or "stz2" of
// 4, 8 or 16 bits a size), read forward: the bytes of the samples before each index asked.
class SampleBytes {
  public:
    // Nothing when the table, whose payload is [payload, end), does not hold a size for each of
    // `samples` or one size for all.
    static std::optional<SampleBytes> of(const EditedIndex::Read& read, std::uint32_t type,
                                         std::uint64_t payload, std::uint64_t end,
                                         std::uint64_t samples) {
        if (end - payload < 12)
            return std::nullopt;
        const auto stated = *read(payload + 4, 4);
        const unsigned bits =
            type == boxType("stsz") ? (stated == 0 ? 32 : 0) : static_cast<unsigned>(stated & 0xFF);
        if (type == boxType("stz2") && bits != 4 && bits != 8 && bits != 16)
            return std::nullopt;
        if ((end - payload - 12) * 8 / std::max(bits, 1u) < samples && bits != 0)
            return std::nullopt;
        return SampleBytes(read, payload + 12, bits, bits == 0 ? stated : 0);
    }

    // The bytes of the samples before `index`; asked with indexes that never fall.
    Bytes before(std::uint64_t index) {
        if (bits_ == 0)
            return Bytes{index} * oneSize_;
        for (; passed_ < index; ++passed_)
            bytes_ += sizeOf(passed_);
        return bytes_;
    }

  private:
    SampleBytes(const EditedIndex::Read& read, std::uint64_t table, unsigned bits,
                std::uint64_t oneSize)
        : read_(read), table_(table), bits_(bits), oneSize_(oneSize) {}

    std::uint64_t sizeOf(std::uint64_t sample) const {
        if (bits_ != 4)
            return read_(table_ + sample * bits_ / 8, static_cast<int>(bits_ / 8)).value_or(0);
        const auto pair = read_(table_ + sample / 2, 1).value_or(0);
        return sample % 2 == 0 ? pair >> 4 : pair & 0xF;
    }

    const EditedIndex::Read& read_;
    std::uint64_t table_;
    unsigned bits_;  // of each size; 0: one size for all
    std::uint64_t oneSize_;
    std::uint64_t passed_ = 0;
    Bytes bytes_ = 0;
};

// One edit, as times its samples are sought by, then as the samples it indexes.
struct Cut {
    std::int64_t earliestKey = 0;  // a key frame starting by then stops the search back
    std::int64_t mediaTime = 0;
    std::int64_t reach = 0;  // a sample ending by then has passed the edit's end
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t firstPlayed = 0;
    std::uint64_t lastPlayed = 0;
};

// Visits the cuts in the order of `key`, so the cursors above only move forward.
template <typename Key, typename Visit>
void inOrder(std::vector<Cut>& cuts, Key key, Visit visit) {
    std::vector<Cut*> order(cuts.size());
    std::transform(cuts.begin(), cuts.end(), order.begin(), [](Cut& cut) { return &cut; });
    std::stable_sort(order.begin(), order.end(),
                     [&](const Cut* a, const Cut* b) { return key(*a) < key(*b); });
    for (auto* cut : order)
        visit(*cut);
}

// How an edit list's times become the times samples are sought by.
struct Reach {
    std::uint64_t movieScale;
    std::uint64_t trackScale;
    std::uint64_t earlierStart;  // ticks the search for a start goes back
    std::int64_t leastOffset;
    std::int64_t mostOffset;
};

// The bytes of each entry of the edit list whose payload starts at `payload`.
std::uint64_t editBytes(const EditedIndex::Read& read, std::uint64_t payload) {
    return read(payload, 1) == 1 ? 20 : 12;
}

// The entries FFmpeg reads of the edit list whose payload is [payload, end): when the list's
// count does not fill its box exactly, as many as the box holds; nothing when it holds no count.
std::optional<std::uint64_t> editCount(const EditedIndex::Read& read, std::uint64_t payload,
                                       std::uint64_t end) {
    const auto listed = end - payload >= 8 ? read(payload + 4, 4) : std::nullopt;
    if (!listed)
        return std::nullopt;
    const auto room = end - payload - 8;
    const auto entryBytes = editBytes(read, payload);
    return *listed * entryBytes == room ? *listed : room / entryBytes;
}

// The edits of the list whose payload is [payload, end) from its first that is not empty
// (media time -1) on: the demuxer passes over those that open the list without looking for them.
std::uint64_t followedEdits(const EditedIndex::Read& read, std::uint64_t payload,
                            std::uint64_t end) {
    const auto count = editCount(read, payload, end).value_or(0);
    const auto wide = read(payload, 1) == 1;
    const auto entryBytes = editBytes(read, payload);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto time = *read(payload + 8 + i * entryBytes + (wide ? 8 : 4), wide ? 8 : 4);
        if (time != (wide ? ~std::uint64_t{0} : 0xFFFFFFFF))
            return count - i;
    }
    return 0;
}

// The cuts of the edit list whose payload is [payload, end), from the first edit that is not
// empty (media time -1) on, as FFmpeg follows them. Nothing for a list longer than any edited
// movie's.
std::optional<std::vector<Cut>> cutsOf(const EditedIndex::Read& read, std::uint64_t payload,
                                       std::uint64_t end, const Reach& reach) {
    const auto wide = read(payload, 1) == 1;
    const auto entryBytes = editBytes(read, payload);
    const auto count = editCount(read, payload, end);
    if (!count || *count > mostEdits)
        return std::nullopt;
    std::vector<Cut> cuts;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto at = payload + 8 + i * entryBytes;
        const auto length = *read(at, wide ? 8 : 4);
        const auto stated = *read(at + (wide ? 8 : 4), wide ? 8 : 4);
        const std::int64_t time =
            wide ? static_cast<std::int64_t>(stated) : static_cast<std::int32_t>(stated);
        if (cuts.empty() && time == -1)
            continue;
        // The edit's length in the track's ticks, rounded up; endless when negative.
        const Ticks ticks = wide && static_cast<std::int64_t>(length) < 0
                                ? Ticks{mostTicks}
                                : Ticks{length} * reach.trackScale / reach.movieScale + 1;
        const Ticks start = Ticks{time} - reach.earlierStart - reach.mostOffset;
        cuts.push_back({clamped(start), time, clamped(time + ticks - reach.leastOffset)});
    }
    return cuts;
}

// The bytes, as `sizes` gives them, of the entries each cut sends, [first, last], and of those
// it plays, [firstPlayed, lastPlayed], added to `coverage`: one pass over the sizes, however
// many the cuts.
void weigh(const std::vector<Cut>& cuts, SampleBytes sizes, EditedIndex::Coverage& coverage) {
    struct Ends {
        Bytes sentFrom, sentTo, playedFrom, playedTo;
    };
    std::vector<Ends> ends(cuts.size());
    std::vector<std::pair<std::uint64_t, Bytes*>> asked;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        asked.emplace_back(cuts[i].first, &ends[i].sentFrom);
        asked.emplace_back(cuts[i].last + 1, &ends[i].sentTo);
        asked.emplace_back(cuts[i].firstPlayed, &ends[i].playedFrom);
        asked.emplace_back(cuts[i].lastPlayed + 1, &ends[i].playedTo);
    }
    std::stable_sort(asked.begin(), asked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, into] : asked)
        *into = sizes.before(index);
    const auto between = [](Bytes from, Bytes to) { return to > from ? to - from : 0; };
    Bytes sent = 0;
    Bytes played = 0;
    for (const auto& end : ends) {
        sent += between(end.sentFrom, end.sentTo);
        played += between(end.playedFrom, end.playedTo);
    }
    const auto held = [](Bytes bytes) {
        return static_cast<std::uint64_t>(std::min<Bytes>(bytes, saturating::most));
    };
    coverage.indexedBytes = held(sent);
    coverage.playedBytes = held(played);
    coverage.sized = true;
}

// The entries the cuts index: for each, from the key frame before its earliest start to the
// `nth` key frame once an entry has passed its end; and those it plays, from the entry its
// media time falls in to the one its end does (one for an edit past the track's end). `times`
// makes a cursor over the `count` entries' starting times (`startingBy`), `keys` the key frame
// table (every entry without one); with `sizes`, the bytes of both too.
template <typename MakeTimes>
EditedIndex::Coverage covered(std::vector<Cut>& cuts, MakeTimes times,
                              const EditedIndex::Read& read, std::optional<std::uint64_t> keys,
                              std::uint64_t count, std::uint64_t nth,
                              std::optional<SampleBytes> sizes) {
    auto starts = times();
    KeyFrames before(read, keys, count);
    inOrder(
        cuts, [](const Cut& cut) { return cut.earliestKey; },
        [&](Cut& cut) {
            const auto started = starts.startingBy(cut.earliestKey);
            cut.first = started > 0 ? before.lastBy(started - 1).value_or(0) : 0;
        });
    // The last entry starting by the edit's media time, or ending by its end.
    const auto lastBy = [](std::uint64_t started) {
        return std::max<std::uint64_t>(started, 1) - 1;
    };
    auto byStart = times();
    inOrder(
        cuts, [](const Cut& cut) { return cut.mediaTime; },
        [&](Cut& cut) { cut.firstPlayed = lastBy(byStart.startingBy(cut.mediaTime)); });
    auto byEnd = times();
    inOrder(
        cuts, [](const Cut& cut) { return cut.reach; },
        [&](Cut& cut) {
            cut.last = std::max(cut.firstPlayed, lastBy(byEnd.startingBy(cut.reach)));
        });
    EditedIndex::Coverage coverage;
    for (auto& cut : cuts) {
        cut.lastPlayed = cut.last;
        coverage.played = saturating::sum(coverage.played, cut.last - cut.firstPlayed + 1);
    }
    KeyFrames after(read, keys, count);
    inOrder(
        cuts, [](const Cut& cut) { return cut.last; },
        [&](Cut& cut) { cut.last = after.from(cut.last, nth).value_or(count - 1); });
    for (const auto& cut : cuts)
        coverage.indexed = saturating::sum(coverage.indexed, cut.last - cut.first + 1);
    if (sizes)
        weigh(cuts, *sizes, coverage);
    return coverage;
}

}  // namespace

EditedIndex::EditedIndex(Read read) : read_(std::move(read)) {}

void EditedIndex::Place::meet(std::uint64_t from, std::uint64_t to, bool certain) {
    payload = from;
    end = to;
    ++count;
    uncertain = uncertain || !certain;
}

void EditedIndex::box(std::uint32_t type, std::uint64_t payload, std::uint64_t end, bool certain) {
    if (type == boxType("stts"))
        times_.meet(payload, end, certain);
    else if (type == boxType("stss"))
        keys_.meet(payload, end, certain);
    else if (type == boxType("elst"))
        listEdits(payload, end, certain);
    else if (type == boxType("mdhd"))
        header_.meet(payload, end, certain);
    else if (type == boxType("stsd"))
        descriptions_.meet(payload, end, certain);
    else if (type == boxType("stsc"))
        chunkRuns_.meet(payload, end, certain);
    else if (type == boxType("stco") || type == boxType("co64"))
        chunks_.meet(payload, end, certain);
    else if (type == boxType("stsz") || type == boxType("stz2"))
        sizesMet(type, payload, end, certain);
    if (type != boxType("ctts"))
        return;
    // FFmpeg reads each offset as a signed 32-bit number, whatever the table's version.
    const auto count = read_(payload + 4, 4).value_or(0);
    for (std::uint64_t i = 0; i < count && payload + 16 + 8 * i <= end; ++i) {
        const auto offset = static_cast<std::int32_t>(*read_(payload + 12 + 8 * i, 4));
        leastOffset_ = std::min<std::int64_t>(leastOffset_, offset);
        mostOffset_ = std::max<std::int64_t>(mostOffset_, offset);
    }
    offsets_ = true;
}

// FFmpeg keeps the last sample-size table of a track; a second leaves unsure which.
void EditedIndex::sizesMet(std::uint32_t type, std::uint64_t payload, std::uint64_t end,
                           bool certain) {
    sizes_.meet(payload, end, certain);
    sizeType_ = type;
}

// FFmpeg keeps the last list that holds an edit, each replacing the one before, and passes over
// one that holds none.
void EditedIndex::listEdits(std::uint64_t payload, std::uint64_t end, bool certain) {
    const auto count = editCount(read_, payload, end).value_or(0);
    listedEdits_ = saturating::sum(listedEdits_, followedEdits(read_, payload, end));
    if (count > 0 || !certain)
        edits_.meet(payload, end, certain);
}

std::uint64_t EditedIndex::trackScale() const {
    const auto version = read_(header_.payload, 1);
    if (!version || *version > 1 || header_.payload + (*version == 1 ? 24 : 16) > header_.end)
        return 0;
    return timeScale(*read_(header_.payload + (*version == 1 ? 20 : 12), 4));
}

// One description, of a format other than 0: FFmpeg indexes only the samples of the first
// description of a track whose format is 0, which this count does not follow.
bool EditedIndex::plainDescriptions() const {
    const auto& stsd = descriptions_;
    return stsd.single() && stsd.payload + 16 <= stsd.end && read_(stsd.payload + 4, 4) == 1 &&
           read_(stsd.payload + 12, 4).value_or(0) != 0;
}

// Every duration up to the entry FFmpeg stays on lasts 1 to 2^31 - 1 ticks, so the samples'
// times rise, as FFmpeg's search for an edit's start assumes; that last entry may also last no
// time, as some writers end a track.
bool EditedIndex::plainTimes() const {
    if (!times_.single() || times_.payload + 8 > times_.end)
        return false;
    const auto entries = *read_(times_.payload + 4, 4);
    if (entries == 0 || times_.payload + 8 + 8 * entries > times_.end)
        return false;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const auto count = *read_(times_.payload + 8 + 8 * i, 4);
        const auto ticks = *read_(times_.payload + 12 + 8 * i, 4);
        const bool last = i + 1 == entries || count == 0;
        if ((ticks < 1 && !last) || ticks > largestCount)
            return false;
        if (count == 0)
            break;
    }
    return true;
}

// The edit list the demuxer keeps, the track's time scale as it takes it and the movie's: 0
// when any is missing or unsure.
std::uint64_t EditedIndex::editedScale(std::optional<std::uint64_t> movieScale) const {
    return edits_.count > 0 && !edits_.uncertain && header_.single() && movieScale ? trackScale()
                                                                                   : 0;
}

bool EditedIndex::followable(std::optional<std::uint64_t> movieScale) const {
    return editedScale(movieScale) != 0 && keys_.count <= 1 && !keys_.uncertain &&
           plainDescriptions() && plainTimes();
}

std::optional<EditedIndex::Coverage> EditedIndex::entries(std::uint64_t samples,
                                                          std::optional<std::uint64_t> movieScale,
                                                          bool maySound) const {
    if (!followable(movieScale))
        return std::nullopt;
    // The search for an edit's start goes back a second further in sound, and as far as
    // composition offsets may put a key frame's time.
    const auto scale = editedScale(movieScale);
    const Reach reach{timeScale(*movieScale), scale, maySound ? scale : 0,
                      offsets_ ? leastOffset_ : 0, offsets_ ? mostOffset_ : 0};
    auto cuts = cutsOf(read_, edits_.payload, edits_.end, reach);
    if (!cuts || cuts->empty() || samples == 0)
        return cuts && !cuts->empty() ? std::optional<Coverage>(Coverage{}) : std::nullopt;
    const auto keyTable = keys_.count == 1 ? std::optional(keys_.payload) : std::nullopt;
    // FFmpeg stops at the first key frame past an edit's end, or with composition offsets the
    // second, for the pictures that follow it out of order.
    const auto times = [&] { return SampleTimes(read_, times_.payload, samples); };
    const auto sizes = sizes_.single()
                           ? SampleBytes::of(read_, sizeType_, sizes_.payload, sizes_.end, samples)
                           : std::nullopt;
    return covered(*cuts, times, read_, keyTable, samples, offsets_ ? 2 : 1, sizes);
}

std::optional<std::uint64_t> EditedIndex::bytes(std::uint64_t samples) const {
    auto sizes = sizes_.single()
                     ? SampleBytes::of(read_, sizeType_, sizes_.payload, sizes_.end, samples)
                     : std::nullopt;
    if (!sizes)
        return std::nullopt;
    return static_cast<std::uint64_t>(std::min<Bytes>(sizes->before(samples), saturating::most));
}

std::optional<EditedIndex::Coverage> EditedIndex::pieces(
    std::optional<std::uint64_t> movieScale) const {
    const auto scale = editedScale(movieScale);
    if (scale == 0 || offsets_ || !chunkRuns_.single() || !chunks_.single() ||
        chunks_.end - chunks_.payload < 8 ||
        !PieceTimes::plain(read_, chunkRuns_.payload, chunkRuns_.end))
        return std::nullopt;
    // Every piece is a key frame, the search for an edit's start goes back a second, and the
    // first piece past an edit's end is its last.
    auto cuts =
        cutsOf(read_, edits_.payload, edits_.end, {timeScale(*movieScale), scale, scale, 0, 0});
    if (!cuts || cuts->empty())
        return cuts ? std::optional<Coverage>(Coverage{}) : std::nullopt;
    const auto chunks = *read_(chunks_.payload + 4, 4);
    const auto times = [&] { return PieceTimes(read_, chunkRuns_.payload, chunks); };
    const auto count = times().startingBy(mostTicks);
    if (count == 0)
        return Coverage{};
    return covered(*cuts, times, read_, std::nullopt, count, 1, std::nullopt);
}

std::uint64_t EditedIndex::searchSteps(std::uint64_t samples, std::uint64_t indexed,
                                       std::optional<std::uint64_t> movieScale) const {
    if (!offsets_)
        return 0;
    const auto scale = editedScale(movieScale);
    auto cuts =
        indexed == samples && followable(movieScale)
            ? cutsOf(read_, edits_.payload, edits_.end, {timeScale(*movieScale), scale, 0, 0, 0})
            : std::nullopt;
    if (!cuts)
        return saturating::product(listedEdits_, indexed);
    // Each edit is sought from the last sample starting by its media time back to its key frame.
    auto starts = SampleTimes(read_, times_.payload, samples);
    std::uint64_t steps = 0;
    inOrder(
        *cuts, [](const Cut& cut) { return cut.mediaTime; },
        [&](Cut& cut) { steps = saturating::sum(steps, starts.startingBy(cut.mediaTime)); });
    return steps;
}

}  // namespace veltrin
