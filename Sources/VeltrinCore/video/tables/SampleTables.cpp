#include "VeltrinCore/video/tables/SampleTables.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "VeltrinCore/base/Saturating.h"
#include "VeltrinCore/video/tables/BoxType.h"
#include "VeltrinCore/video/tables/EditedIndex.h"
#include "VeltrinCore/video/tables/TrackClaims.h"

namespace veltrin::SampleTables {

namespace {

using saturating::product;
using saturating::sum;

// No movie comes near: a two-hour recording cut into one fragment per frame at 60 frames a
// second has about 3.5 million boxes.
constexpr std::uint64_t largestBoxCount = std::uint64_t{1} << 25;
// FFmpeg refuses boxes nested deeper than ten levels; past sixteen the walk stops, so a file
// of nested boxes cannot exhaust the stack.
constexpr int deepestLevel = 16;
// No track's index comes near: a ten-hour film at 60 frames a second has about 2 million
// pictures, and its sound 1.7 million packets a track. FFmpeg holds an index twice over as it
// follows an edit list, at some 24 bytes an entry, so a track of this many would need a few
// hundred megabytes, about what the memory ceiling of an opening allows.
constexpr std::uint64_t mostIndexEntries = std::uint64_t{1} << 23;
// No edited movie comes near: FFmpeg takes some 4 ns a step, 8 s for this many, and an hour at
// 60 frames a second with composition offsets cut into 10,000 edits, or ten hours of it into
// 1,000, takes about half as many.
constexpr std::uint64_t mostSearchSteps = std::uint64_t{1} << 31;
// FFmpeg's demuxer sends a decoder every packet from the key frame before each edit (a second
// earlier in sound) to past its end, and the decoder decodes each, played or not. What decoding
// really costs is counted while the pictures are decoded (DecodingBudget), which stops a movie
// whose decoding passes 24 times what its played pictures weigh and 45 s of one core;
// the tables are only looked at before for what no real movie does, since what they state can
// be false either way. What decoding a track's packets costs one core past 32 times what
// decoding those it plays costs for pictures, each weighed by its bytes and its area
// (TrackClaims::decodedBeyond), counts against a minute; for sound, which nothing counts while
// decoding, past 16 times against ten seconds, as before the count. Beyond it: one group of 250
// pictures of film grain at 640 x 480, 50 KB each, then 560 edits each playing its last (it sends
// 140,050 pictures to play 610), 1,610 s, which FFmpeg takes some eleven minutes of one core to
// decode; the same in 10-bit HEVC; 65,536 tiny edits of AAC, each sent from a second before it.
// Within it: a minute of 1080p H.264 in groups of ten seconds cut into ten pieces of a second
// (FFmpeg decodes what they send in 49 s), which the count while decoding admits, or into twenty
// tenths, which it stops.
constexpr TrackClaims::Multiples mostDecodedPerPlayed{32, 16};
constexpr std::uint64_t mostPicturesDecodedBeyond = 60'000'000'000;  // nanoseconds
constexpr std::uint64_t mostSoundDecodedBeyond = 10'000'000'000;

// Boxes that FFmpeg reads as a list of boxes wherever they are.
bool holdsBoxes(std::uint32_t type) {
    static constexpr std::uint32_t types[] = {
        boxType("moov"), boxType("mdia"), boxType("minf"), boxType("stbl"), boxType("dinf"),
        boxType("edts"), boxType("udta"), boxType("tref"), boxType("mvex"), boxType("moof"),
        boxType("traf"), boxType("sinf"), boxType("schi"), boxType("ilst"), boxType("wave")};
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// The boxes that count here when they hide in a sample description: the tables, a handler that
// would change the track's kind, and those that would start another track or movie.
bool isLookedFor(std::uint32_t type) {
    static constexpr std::uint32_t types[] = {
        boxType("stts"), boxType("ctts"), boxType("stsc"), boxType("stco"), boxType("co64"),
        boxType("stsz"), boxType("stz2"), boxType("trun"), boxType("hdlr"), boxType("elst"),
        boxType("sbgp"), boxType("sgpd"), boxType("keys"), boxType("trak"), boxType("cmov"),
        boxType("stss"), boxType("stsd"), boxType("mdhd"), boxType("mvhd"), boxType("sidx")};
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// The file read a block at a time, so walking the headers of one region reads it once.
class BufferedBytes {
  public:
    explicit BufferedBytes(const ByteSource& source) : source_(source), size_(source.size()) {}

    std::uint64_t size() const { return size_; }

    // `count` bytes (1 to 8) at `at` as a big-endian number; nothing past the end.
    std::optional<std::uint64_t> number(std::uint64_t at, int count) {
        const auto length = static_cast<std::uint64_t>(count);
        if (at > size_ || size_ - at < length)
            return std::nullopt;
        if (at < start_ || at - start_ + length > block_.size())
            refill(at);
        if (at - start_ + length > block_.size())
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < length; ++i)
            value = value << 8 | block_[at - start_ + i];
        return value;
    }

  private:
    static constexpr std::size_t blockBytes = 64 * 1024;

    void refill(std::uint64_t at) {
        block_.resize(blockBytes);
        block_.resize(source_.readAt(at, block_));
        start_ = at;
    }

    const ByteSource& source_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::vector<unsigned char> block_;
};

struct Box {
    std::uint32_t type = 0;
    std::uint64_t payload = 0;
    std::uint64_t end = 0;  // cut at the end of the box or file that holds it
};

// One walk over every box FFmpeg's demuxer may read in a file, adding up what its tables claim.
class Claims {
  public:
    Claims(const ByteSource& source, std::uint64_t decodedArea)
        : bytes_(source), decodedArea_(decodedArea) {}

    // Walks every box of the file once; what it claims is read after.
    Claims& walked() {
        walk(0, bytes_.size(), 1);
        claim(loose_);
        return *this;
    }

    Fit fit() const {
        const bool holds = !overrun_ && sixtyFourths_ <= product(bytes_.size(), 64) &&
                           std::max(largest_, fragmentEntries()) <= mostIndexEntries &&
                           searchSteps_ <= mostSearchSteps;
        if (!holds)
            return Fit::overclaims;
        // A track's own samples need a byte each at least; only edits playing them over and
        // over play more entries than that.
        if (entries() > bytes_.size())
            return playedEntries_ > bytes_.size() ? Fit::playsTooLong : Fit::overclaims;
        return decodedBeyond_.picture <= mostPicturesDecodedBeyond &&
                       decodedBeyond_.sound <= mostSoundDecodedBeyond
                   ? Fit::fits
                   : Fit::decodesFarMore;
    }

    std::uint64_t entries() const { return sum(indexEntries_, fragmentEntries()); }

  private:
    // FFmpeg adds each fragment's runs to its track's index, and keeps a record of every track
    // at each fragment.
    std::uint64_t fragmentEntries() const { return sum(runSamples_, product(fragments_, tracks_)); }

    // The box whose header is at `at`, cut at `end`; nothing when the header is not one. A size
    // of 0, or a 64-bit size of 8, which FFmpeg takes for 0 once it has left out the 64-bit
    // field, runs to `end`.
    std::optional<Box> boxAt(std::uint64_t at, std::uint64_t end) {
        auto size = bytes_.number(at, 4);
        const auto type = bytes_.number(at + 4, 4);
        std::uint64_t header = 8;
        if (size == 1) {
            header = 16;
            size = end - at >= 16 ? bytes_.number(at + 8, 8) : std::nullopt;
            if (size == 8)
                size = end - at;
        } else if (size == 0) {
            size = end - at;
        }
        if (!size || !type || *size < header)
            return std::nullopt;
        return Box{static_cast<std::uint32_t>(*type), at + header,
                   *size > end - at ? end : at + *size};
    }

    // Counts one more box; false, and an overrun, past the most any movie has.
    bool counted() {
        overrun_ = overrun_ || ++boxes_ > largestBoxCount;
        return !overrun_;
    }

    // Visits each box in [begin, end), cut at `end`, until a header cannot be read. Holds one
    // box at a time, however many the range has.
    void walk(std::uint64_t begin, std::uint64_t end, int depth) {
        for (std::uint64_t at = begin; !overrun_ && end - at >= 8 && counted();) {
            const auto box = boxAt(at, end);
            if (!box)
                return;
            visit(*box, depth);
            at = box->end;
        }
    }

    // The boxes of `box` from `begin` on, one level below `depth`.
    void inside(const Box& box, std::uint64_t begin, int depth) {
        if (depth >= deepestLevel)
            overrun_ = true;
        else
            walk(begin, box.end, depth + 1);
    }

    void visit(const Box& box, int depth) {
        if (box.type == boxType("moof"))
            fragments_ = sum(fragments_, 1);
        if (box.type == boxType("trak"))
            track(box, depth);
        else if (box.type == boxType("cmov"))
            overrun_ = true;  // a compressed movie box, which FFmpeg inflates and reads
        else if (box.type == boxType("meta"))
            metadata(box, depth);
        else if (holdsBoxes(box.type) || isHiddenMovie(box))
            inside(box, box.payload, depth);
        else if (box.type == boxType("stsd"))
            descriptions(box);
        else
            table(box, true);
    }

    // FFmpeg reads a "hoov" box, and a "free" box when it looks for a movie box again, as the
    // movie box when its boxes start with a movie header or a compressed movie. Walking every
    // such box counts no less than FFmpeg's second look.
    bool isHiddenMovie(const Box& box) {
        if (box.type != boxType("hoov") && box.type != boxType("free"))
            return false;
        const auto first =
            box.end - box.payload >= 8 ? bytes_.number(box.payload + 4, 4) : std::nullopt;
        return first == boxType("mvhd") || first == boxType("cmov");
    }

    // Tables count for the track whose box holds them. A track in a track would change midway
    // the track whose tables FFmpeg reads. FFmpeg makes the track's index as its box ends.
    void track(const Box& box, int depth) {
        if (current_ != &loose_) {
            overrun_ = true;
            return;
        }
        tracks_ = sum(tracks_, 1);
        TrackClaims claims;
        EditedIndex edited(
            [this](std::uint64_t at, int count) { return bytes_.number(at, count); });
        current_ = &claims;
        edited_ = &edited;
        inside(box, box.payload, depth);
        current_ = &loose_;
        edited_ = nullptr;
        claims.edited(edited, movieScale_);
        claim(claims);
    }

    void descriptions(const Box& stsd) {
        if (edited_)
            edited_->box(stsd.type, stsd.payload, stsd.end, true);
        pictureSizes(stsd);
        lookThrough(stsd.payload + 8, stsd.end);
    }

    // The width and height a picture's description states, 24 bytes into its fields, which the
    // decoder is opened at; each description of the table counts, and none as less than the area
    // the movie is known to decode at.
    void pictureSizes(const Box& stsd) {
        const auto count = bytes_.number(stsd.payload + 4, 4).value_or(0);
        auto at = stsd.payload + 8;
        for (std::uint64_t i = 0; i < count && stsd.end - at >= 36; ++i) {
            const auto size = *bytes_.number(at, 4);
            current_->pictureSize(*bytes_.number(at + 32, 2), *bytes_.number(at + 34, 2));
            current_->pictureSize(decodedArea_, 1);
            if (size < 8 || size > stsd.end - at)
                return;
            at += size;
        }
    }

    // FFmpeg reads a metadata box's boxes from the first handler it finds at a multiple of four
    // bytes into it, and none when it finds none.
    void metadata(const Box& meta, int depth) {
        for (auto at = meta.payload; meta.end - at > 8; at += 4) {
            if (bytes_.number(at, 4) == boxType("hdlr")) {
                inside(meta, at - 4, depth);
                return;
            }
        }
    }

    // FFmpeg reads the boxes that follow each sample description's own fields, and where those
    // fields end depends on the track's kind, the description's version and its palette: so
    // each box of a type that counts found at any offset of [begin, end) is taken as FFmpeg
    // would if it read a box there.
    void lookThrough(std::uint64_t begin, std::uint64_t end) {
        std::uint32_t type = 0;
        for (auto at = begin; at < end && !overrun_; ++at) {
            type = type << 8 | static_cast<std::uint32_t>(bytes_.number(at, 1).value_or(0));
            if (at - begin < 7 || !isLookedFor(type) || !counted())
                continue;
            if (auto box = boxAt(at - 7, end)) {
                if (box->type == boxType("trak") || box->type == boxType("cmov"))
                    overrun_ = true;
                else
                    table(*box, false);
            }
        }
    }

    // A table, a run of a fragment or a handler; any other box claims nothing. `certain` is
    // false for one found by looking through bytes, which FFmpeg may not read as a box.
    void table(const Box& box, bool certain) {
        if (edited_)
            edited_->box(box.type, box.payload, box.end, certain);
        if (box.type == boxType("stts"))
            times(box);
        else if (box.type == boxType("ctts"))
            runsOfSamples(box, 4);
        else if (box.type == boxType("sbgp"))
            runsOfSamples(box, bytes_.number(box.payload, 1) == 1 ? 12 : 8);
        else if (box.type == boxType("sgpd"))
            syncGroups(box);
        else if (box.type == boxType("keys"))
            metadataKeys(box);
        else if (box.type == boxType("stsc"))
            chunkRuns(box);
        else if (box.type == boxType("stco"))
            chunkOffsets(box, 4);
        else if (box.type == boxType("co64"))
            chunkOffsets(box, 8);
        else if (box.type == boxType("stsz"))
            sampleSizes(box);
        else if (box.type == boxType("stz2"))
            compactSampleSizes(box);
        else if (box.type == boxType("trun"))
            run(box);
        else if (box.type == boxType("elst"))
            edits(box);
        else if (box.type == boxType("hdlr"))
            handler(box, certain);
        else if (box.type == boxType("mvhd"))
            movieHeader(box, certain);
        else if (box.type == boxType("sidx"))
            segmentIndex(box);
    }

    // The 4-byte field `at` bytes into a full box's payload (4: the entry count that follows its
    // version and flags); nothing, and an overrun, when the box is too short to hold it.
    std::optional<std::uint64_t> field(const Box& table, std::uint64_t at = 4) {
        auto value = table.end - table.payload >= at + 4 ? bytes_.number(table.payload + at, 4)
                                                         : std::nullopt;
        overrun_ = overrun_ || !value;
        return value;
    }

    // Notes an overrun when `entries` of `entryBytes` after `headerBytes` overflow `table`.
    void needRoom(const Box& table, std::uint64_t headerBytes, std::uint64_t entries,
                  std::uint64_t entryBytes) {
        const auto needed = sum(headerBytes, product(entries, entryBytes));
        overrun_ = overrun_ || needed > table.end - table.payload;
    }

    // The entry count of a table of `entryBytes` entries, which its box must have room for.
    std::optional<std::uint64_t> entries(const Box& table, std::uint64_t entryBytes) {
        const auto count = field(table);
        if (count)
            needRoom(table, 8, *count, entryBytes);
        return overrun_ ? std::nullopt : count;
    }

    // FFmpeg reads a handler's type from where it would be, however short the box.
    void handler(const Box& hdlr, bool certain) {
        if (const auto type = bytes_.number(hdlr.payload + 8, 4))
            current_->handler(static_cast<std::uint32_t>(*type), certain);
    }

    // FFmpeg takes the time scale of the last movie header it reads; one it may or may not read
    // leaves it unsure.
    void movieHeader(const Box& mvhd, bool certain) {
        const std::uint64_t at = bytes_.number(mvhd.payload, 1) == 1 ? 20 : 12;
        const auto scale =
            mvhd.end - mvhd.payload >= at + 4 ? bytes_.number(mvhd.payload + at, 4) : std::nullopt;
        movieScaleUnsure_ = movieScaleUnsure_ || !certain || !scale;
        movieScale_ = movieScaleUnsure_ ? std::nullopt : scale;
    }

    // FFmpeg sets aside a record for every track at each fragment a segment index lists, as at
    // each fragment it meets; the index's version 1 has 64-bit times and offsets before the
    // count of its 12-byte entries.
    void segmentIndex(const Box& sidx) {
        const auto version = bytes_.number(sidx.payload, 1).value_or(0);
        if (version > 1)
            return;
        const std::uint64_t countAt = version == 1 ? 30 : 22;
        const auto count = sidx.end - sidx.payload >= countAt + 2
                               ? bytes_.number(sidx.payload + countAt, 2)
                               : std::nullopt;
        overrun_ = overrun_ || !count;
        if (!count)
            return;
        needRoom(sidx, countAt + 2, *count, 12);
        fragments_ = sum(fragments_, *count);
    }

    void times(const Box& stts) {
        if (const auto count = entries(stts, 8))
            current_->times(*count, *count ? *bytes_.number(stts.payload + 12, 4) : 0);
    }

    void chunkRuns(const Box& stsc) {
        const auto count = entries(stsc, 12);
        if (!count)
            return;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const auto at = stsc.payload + 8 + 12 * i;
            current_->chunkRun(*bytes_.number(at, 4), *bytes_.number(at + 4, 4),
                               *bytes_.number(at + 8, 4));
        }
        current_->endChunkRuns();
    }

    // Composition offsets and sample groups list runs of samples, a count and a value each.
    // FFmpeg expands them to a value a sample as it orders an open group of pictures, before it
    // holds them against the samples the track has.
    void runsOfSamples(const Box& table, std::uint64_t countAt) {
        const auto count = field(table, countAt);
        if (!count)
            return;
        needRoom(table, countAt + 4, *count, 8);
        if (overrun_)
            return;
        std::uint64_t samples = 0;
        for (std::uint64_t i = 0; i < *count; ++i)
            samples = sum(samples, *bytes_.number(table.payload + countAt + 4 + 8 * i, 4));
        current_->runsOfSamples(samples);
    }

    // FFmpeg sets aside a byte for each description a "sync" sample group counts before reading
    // them; each takes a byte of the box at least.
    void syncGroups(const Box& sgpd) {
        if (bytes_.number(sgpd.payload + 4, 4) != boxType("sync"))
            return;
        const auto version = bytes_.number(sgpd.payload, 1).value_or(0);
        const std::uint64_t countAt = 8 + (version >= 1 ? 4 : 0) + (version >= 2 ? 4 : 0);
        if (const auto count = field(sgpd, countAt))
            needRoom(sgpd, countAt + 4, *count, 1);
    }

    // FFmpeg sets aside 8 bytes for each key a metadata key table counts before reading them;
    // each takes 8 bytes of the box at least. It reads nothing of a box too short for a count.
    void metadataKeys(const Box& keys) {
        if (keys.end - keys.payload >= 8)
            needRoom(keys, 8, *bytes_.number(keys.payload + 4, 4), 8);
    }

    void chunkOffsets(const Box& table, std::uint64_t entryBytes) {
        if (const auto count = entries(table, entryBytes))
            current_->chunks(*count);
    }

    // One size for all samples claims their bytes; a size each needs room in the table.
    void sampleSizes(const Box& stsz) {
        const auto size = field(stsz);
        const auto samples = field(stsz, 8);
        if (!size || !samples)
            return;
        if (*size == 0) {
            needRoom(stsz, 12, *samples, 4);
            current_->sizeEach(*samples);
        } else {
            current_->oneSize(*size, *samples);
        }
    }

    void compactSampleSizes(const Box& stz2) {
        const auto bits = bytes_.number(stz2.payload + 7, 1);
        const auto samples = field(stz2, 8);
        if (!bits || !samples)
            return;
        if (*bits != 4 && *bits != 8 && *bits != 16) {
            overrun_ = true;
            return;
        }
        const auto tableBytes = product(*samples, *bits) / 8 + (product(*samples, *bits) % 8 != 0);
        needRoom(stz2, 12, tableBytes, 1);
        current_->sizeEach(*samples);
    }

    // A run's optional fields follow its count; each sample has a field of 4 bytes for each of
    // duration, size, flags and composition offset its flags announce.
    void run(const Box& trun) {
        const auto flags = bytes_.number(trun.payload + 1, 3);
        const auto samples = field(trun);
        if (!flags || !samples)
            return;
        const std::uint64_t header = 8 + (*flags & 0x1 ? 4 : 0) + (*flags & 0x4 ? 4 : 0);
        const auto fields = static_cast<std::uint64_t>(std::popcount(*flags & 0xF00));
        needRoom(trun, header, *samples, 4 * fields);
        if (!(*flags & 0x200))
            claim(product(*samples, 64));
        runSamples_ = sum(runSamples_, *samples);
    }

    // An edit list's entries take 20 bytes in version 1, 12 in others; what its edits cover is
    // counted as the track ends (EditedIndex).
    void edits(const Box& elst) { entries(elst, bytes_.number(elst.payload, 1) == 1 ? 20 : 12); }

    void claim(std::uint64_t sixtyFourths) { sixtyFourths_ = sum(sixtyFourths_, sixtyFourths); }

    void claim(const TrackClaims& track) {
        claim(track.sixtyFourths());
        indexEntries_ = sum(indexEntries_, track.indexEntries());
        playedEntries_ = sum(playedEntries_, track.playedEntries());
        largest_ = std::max({largest_, track.indexEntries(), track.mostListed()});
        searchSteps_ = sum(searchSteps_, track.searchSteps());
        const auto beyond = track.decodedBeyond(mostDecodedPerPlayed, bytes_.size());
        decodedBeyond_.picture = sum(decodedBeyond_.picture, beyond.picture);
        decodedBeyond_.sound = sum(decodedBeyond_.sound, beyond.sound);
    }

    BufferedBytes bytes_;
    std::uint64_t boxes_ = 0;
    // Tables outside any track, which FFmpeg ignores or reads after the track's index is made,
    // are counted as a track of their own.
    TrackClaims loose_;
    TrackClaims* current_ = &loose_;
    EditedIndex* edited_ = nullptr;
    // The time scale of the movie header FFmpeg holds so far; nothing when none or unsure.
    std::optional<std::uint64_t> movieScale_;
    bool movieScaleUnsure_ = false;
    std::uint64_t tracks_ = 0;
    // The fragments FFmpeg keeps a record of for every track: those segment indexes list and
    // the fragments' own boxes.
    std::uint64_t fragments_ = 0;
    // The least bytes the counted samples need, in sixty-fourths of a byte.
    std::uint64_t sixtyFourths_ = 0;
    // The entries of the tracks' indexes, each of which needs a byte of the file at least: a
    // movie's samples, however often its edits repeat them, are far larger.
    std::uint64_t indexEntries_ = 0;
    // Of those, the entries the tracks' edits play (all of a track without edits).
    std::uint64_t playedEntries_ = 0;
    // The samples of the fragments' runs.
    std::uint64_t runSamples_ = 0;
    // The most entries of one track's index, of the fragments' runs and records, or that one
    // table of composition offsets or sample groups lists.
    std::uint64_t largest_ = 0;
    // The steps FFmpeg takes to find where the tracks' edits start.
    std::uint64_t searchSteps_ = 0;
    // The least area a picture is counted at: what a decoder made of the pictures, which a
    // description may understate.
    std::uint64_t decodedArea_ = 0;
    // What decoding the packets the tracks' edits send costs one core beyond what they play
    // allows, in nanoseconds.
    TrackClaims::Beyond decodedBeyond_;
    bool overrun_ = false;
};

}  // namespace

bool fitTheFile(const ByteSource& movie) {
    return judged(movie, 0) == Fit::fits;
}

bool fitDecodedAt(const ByteSource& movie, std::uint64_t pictureArea) {
    return judged(movie, pictureArea) == Fit::fits;
}

Fit judged(const ByteSource& movie, std::uint64_t pictureArea) {
    return Claims(movie, pictureArea).walked().fit();
}

std::uint64_t indexEntries(const ByteSource& movie) {
    return Claims(movie, 0).walked().entries();
}

}  // namespace veltrin::SampleTables
