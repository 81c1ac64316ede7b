#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// The entries of the index FFmpeg's demuxer makes when it follows a track's edit list: for each
// edit, the samples from the key frame before the edit's start to the key frame after its end
// (the second one when the track has composition offsets), so a movie cut into many edits is
// indexed about once, not once for each edit. Counted from the track's time-to-sample table,
// its key frames, its composition offsets, its media time scale and the movie's, read where the
// walk over the file found them; for sound stored as single frames, from the pieces FFmpeg cuts
// its chunks into instead. The count is never less than the demuxer's; every entry is a packet
// the demuxer sends a decoder, whether the edit plays it or not, carrying its sample's bytes,
// which the decoder's work grows with. Of several edit lists, the demuxer follows the last that
// holds an edit. Tables it cannot follow that plainly (two of a kind, one found only by looking
// through bytes, a sample lasting no time before the last or over 2^31 ticks, more than 65,536
// edits) give nothing. It also counts what FFmpeg's search for where each edit starts costs.
// Pure; nothing here throws.
namespace veltrin {

class EditedIndex {
  public:
    // `bytes` big-endian bytes (1 to 8) of the file at `at`; nothing past its end.
    using Read = std::function<std::optional<std::uint64_t>(std::uint64_t at, int bytes)>;

    explicit EditedIndex(Read read);

    // What a track's edits make FFmpeg's demuxer send: the entries of its index, and of those
    // the ones the edits play.
    struct Coverage {
        std::uint64_t indexed = 0;
        std::uint64_t played = 0;
        // The bytes those entries carry, as the track's sample-size table gives them, when
        // `sized`; the largest value on overflow.
        std::uint64_t indexedBytes = 0;
        std::uint64_t playedBytes = 0;
        bool sized = false;
    };

    // A box of the track the walk meets, whose payload is [payload, end): a time-to-sample
    // table, key frames, composition offsets, an edit list, a media header, sample
    // descriptions, a sample-to-chunk, a chunk offset or a sample-size table; others are passed
    // over. `certain` is
    // false for one found by looking through bytes, which the demuxer may or may not read.
    void box(std::uint32_t type, std::uint64_t payload, std::uint64_t end, bool certain);

    // The entries of the index the edits make from `samples` samples, and those they play, with the
    // time scale `movieScale` that the movie header the demuxer holds when the track ends states
    // (nothing when unsure), and the bytes of both when the track's one sample-size table holds
    // a size for each sample or one for all. `maySound` widens each edit's start by a second, as
    // the demuxer does for sound. Nothing without an edit list past its opening empty edits, or
    // when the tables cannot be followed.
    std::optional<Coverage> entries(std::uint64_t samples, std::optional<std::uint64_t> movieScale,
                                    bool maySound) const;
    // The entries the edits make of a sound track of single frames of one tick, which FFmpeg
    // indexes by pieces of its chunks, without their bytes; nothing as `entries` gives nothing, or
    // when the track has composition offsets or its sample-to-chunk or chunk offset table cannot
    // be followed.
    std::optional<Coverage> pieces(std::optional<std::uint64_t> movieScale) const;
    // The steps FFmpeg takes to find where each edit starts in an index of `indexed` entries (the
    // track's `samples`, or the pieces of its chunks). With composition offsets it counts its
    // way from the index's first entry to the one the edit starts at, so a long list of edits
    // over a long track costs it their product; without, it halves its way there in a few. When
    // the edits over the samples cannot be followed, every edit of every list the track holds is
    // taken to start at its last entry.
    std::uint64_t searchSteps(std::uint64_t samples, std::uint64_t indexed,
                              std::optional<std::uint64_t> movieScale) const;
    // The bytes of the track's first `samples` samples, as its one sample-size table gives them;
    // nothing when it cannot be read so (the largest value on overflow).
    std::optional<std::uint64_t> bytes(std::uint64_t samples) const;
    // The edits of every list the track holds, each as the demuxer counts them, past the empty
    // edits that open each list.
    std::uint64_t listedEdits() const { return listedEdits_; }

  private:
    // Where the track's one box of a kind is, and whether it can be trusted to be the one.
    struct Place {
        std::uint64_t payload = 0;
        std::uint64_t end = 0;
        int count = 0;
        bool uncertain = false;

        bool single() const { return count == 1 && !uncertain; }
        void meet(std::uint64_t from, std::uint64_t to, bool certain);
    };

    // An edit list whose payload is [payload, end).
    void listEdits(std::uint64_t payload, std::uint64_t end, bool certain);
    // A sample-size table of `type` ("stsz", "stz2") whose payload is [payload, end).
    void sizesMet(std::uint32_t type, std::uint64_t payload, std::uint64_t end, bool certain);
    // The track's own time scale, as the demuxer takes it; 0 when its header cannot be read.
    std::uint64_t trackScale() const;
    // The track's time scale when its one edit list and media header and the movie's time scale
    // `movieScale` can be followed; 0 otherwise.
    std::uint64_t editedScale(std::optional<std::uint64_t> movieScale) const;
    // Whether the edits over the samples can be followed with the movie's time scale.
    bool followable(std::optional<std::uint64_t> movieScale) const;
    bool plainDescriptions() const;
    bool plainTimes() const;

    Read read_;
    Place times_;
    Place keys_;
    Place edits_;  // the lists the demuxer keeps, the last one's place
    Place header_;
    Place descriptions_;
    Place chunkRuns_;
    Place chunks_;
    Place sizes_;
    std::uint32_t sizeType_ = 0;
    bool offsets_ = false;
    std::uint64_t listedEdits_ = 0;  // followed, in every list the track holds
    std::int64_t leastOffset_ = 0;
    std::int64_t mostOffset_ = 0;
};

}  // namespace veltrin
