#pragma once

#include <cstdint>
#include <optional>

#include "VeltrinCore/video/tables/EditedIndex.h"

// What the sample tables of one track claim, counted the way FFmpeg's demuxer sizes the track's
// index from them. It makes an entry for each sample the sample-size table counts, except in a
// sound track whose time-to-sample table has one entry of one tick (samples that are single
// audio frames): there it cuts each chunk into entries, counted here as at most one a chunk and
// one for each 160 of its frames, the frames coming from the sample-to-chunk table and the number
// of chunks from the chunk offsets.
// Told each table that a walk over the track's boxes meets, it gives the least bytes those
// samples need, and the entries of the index, which FFmpeg makes again for what each entry of
// the track's edit list covers. FFmpeg keeps the last table of each kind; all are counted here,
// so the claim is never less than the last ones make. Pure.
namespace veltrin {

class TrackClaims {
  public:
    // A handler box naming `type`. `certain` is false for one that FFmpeg may or may not read.
    void handler(std::uint32_t type, bool certain);
    // A time-to-sample table of `entries`, the first lasting `firstTicks`.
    void times(std::uint64_t entries, std::uint64_t firstTicks);
    // A sample-size table giving `bytes` to each of its `samples`.
    void oneSize(std::uint64_t bytes, std::uint64_t samples);
    // A sample-size table listing a size for each of its `samples`.
    void sizeEach(std::uint64_t samples);
    // A chunk-offset table listing `count` chunks.
    void chunks(std::uint64_t count);
    // A sample description stating pictures of `width` x `height`.
    void pictureSize(std::uint64_t width, std::uint64_t height);
    // Each entry of a sample-to-chunk table in its order, then `endChunkRuns`.
    void chunkRun(std::uint64_t firstChunk, std::uint64_t samples, std::uint64_t description);
    void endChunkRuns();
    // A table of composition offsets or sample groups that lists runs of `samples` in all,
    // which FFmpeg may expand to a value a sample.
    void runsOfSamples(std::uint64_t samples);
    // The track's tables as `index` holds them once the track ends, with the time scale of the
    // movie header FFmpeg holds then (nothing when unsure): when they can be followed, its edits
    // index what they cover, counted for each way FFmpeg may index the track.
    void edited(const EditedIndex& index, std::optional<std::uint64_t> movieScale);

    // The least bytes that the samples of the index FFmpeg may build need, in 64ths of a byte
    // (for an `unsure` track, the larger of its claims as picture and as sound); the largest
    // value when that overflows.
    std::uint64_t sixtyFourths() const;
    // The entries of the index FFmpeg may build: its samples (or, for single frames of sound,
    // the pieces of its chunks), or what its edits cover when that is more. Edits that cannot be
    // counted are not: what they may cost beyond the samples is left to the memory ceiling under
    // which FFmpeg opens a movie. The largest value when that overflows.
    std::uint64_t indexEntries() const;
    // Of those, the entries its edits play, counted alike (all of them without edits, or where
    // its edits cannot be followed).
    std::uint64_t playedEntries() const;
    // How many times what decoding the packets a track plays costs its decoding may cost, for
    // pictures and for sound.
    struct Multiples {
        std::uint64_t picture = 1;
        std::uint64_t sound = 1;
    };
    // What decoding the packets FFmpeg's demuxer sends a decoder of the track costs one core, in
    // nanoseconds, beyond `multiples` of what decoding those the track plays costs (0 when
    // within): the entries of its index against those its edits play, or without edits its
    // samples, each played once. Edits that cannot be followed are each taken to send the whole
    // track and to play it once between them. A picture costs as its bytes and the largest area
    // its descriptions state, a packet of sound as its bytes, a piece of single frames of sound
    // as a piece; where the track's tables do not plainly give the sizes, a packet sent and not
    // played is taken to carry `largestPacket` bytes and one played none. Read as pictures, as
    // sound, or, for an `unsure` track, both ways; the largest value on overflow.
    struct Beyond {
        std::uint64_t picture = 0;
        std::uint64_t sound = 0;
    };
    Beyond decodedBeyond(Multiples multiples, std::uint64_t largestPacket) const;
    // The most samples one table of composition offsets or sample groups lists.
    std::uint64_t mostListed() const { return mostListed_; }
    // The steps FFmpeg takes to find where each of the track's edits starts in its index
    // (EditedIndex::searchSteps).
    std::uint64_t searchSteps() const { return searchSteps_; }

  private:
    // What FFmpeg takes the track for, which decides how it sizes the index: the last handler
    // ("vide", "soun") it reads in the track says it. `unsure` when the handlers name both, or
    // none, or subtitles (which a sound format turns into sound), or one may not be read.
    enum class Kind { picture, sound, unsure };

    Kind kind() const;
    // The larger of `asPicture` and `asSound` for an unsure track, else the one of its kind.
    std::uint64_t byKind(std::uint64_t asPicture, std::uint64_t asSound) const;
    // Whether the track may be indexed as single frames of sound, and whether only so.
    bool mayBeFrames() const;
    bool onlyFrames() const;
    // The entries of the index: its samples, and for single frames of sound the pieces of its
    // chunks, each at least what its edits cover when that is given.
    std::uint64_t indexed(std::optional<EditedIndex::Coverage> coveredSamples,
                          std::optional<EditedIndex::Coverage> coveredPieces) const;
    // The entries of the index FFmpeg makes of single frames of sound before its edits.
    std::uint64_t ownPieces() const;
    // What the track's edits, covering `covered`, make the demuxer send of its `own` entries,
    // which carry `ownBytes` (nothing when unknown).
    EditedIndex::Coverage sent(std::uint64_t own, std::optional<EditedIndex::Coverage> covered,
                               std::optional<std::uint64_t> ownBytes) const;

    // What sample-to-chunk tables say about frames, in a few numbers however many tables there
    // are: exact for one table, an upper bound for several.
    struct ChunkRuns {
        std::uint64_t entries = 0;
        std::uint64_t beforeLast = 0;  // frames in the chunks of every entry but the last
        std::uint64_t lastSamples = 0;
        std::uint64_t lastFirst = 0;
        std::uint64_t largestSamples = 1;
        // First chunks rising from 1 and counts from 1 to 2^31 - 1, which FFmpeg takes as they
        // stand; it repairs other entries with counts the table holds.
        bool ordered = true;

        // The frames of `chunks` chunks.
        std::uint64_t frames(std::uint64_t chunks) const;
        static ChunkRuns bounding(const ChunkRuns& a, const ChunkRuns& b);
    };

    bool picture_ = false;
    bool sound_ = false;
    bool subtitles_ = false;
    bool unsureHandler_ = false;
    std::uint64_t timeTables_ = 0;
    std::uint64_t singleTickTables_ = 0;
    std::uint64_t sampleSixtyFourths_ = 0;
    std::uint64_t samples_ = 0;
    std::uint64_t mostChunks_ = 0;
    std::uint64_t mostListed_ = 0;
    std::uint64_t mostArea_ = 0;
    // What the edits cover of the track indexed by its samples, and by the pieces of its chunks.
    std::optional<EditedIndex::Coverage> coveredSamples_;
    std::optional<EditedIndex::Coverage> coveredPieces_;
    std::uint64_t listedEdits_ = 0;
    // The bytes of the track's samples, when its one sample-size table gives them and its edits
    // cannot be followed.
    std::optional<std::uint64_t> ownBytes_;
    std::uint64_t searchSteps_ = 0;
    ChunkRuns reading_;
    std::optional<ChunkRuns> runs_;
};

}  // namespace veltrin
