#include "VeltrinCore/video/tables/TrackClaims.h"

#include <algorithm>

#include "VeltrinCore/base/Saturating.h"
#include "VeltrinCore/video/DecodingBudget.h"
#include "VeltrinCore/video/tables/BoxType.h"

namespace veltrin {

namespace {

using saturating::product;
using saturating::sum;

// Compressed QuickTime sound counted in frames: IMA 4:1 packs 64 frames of one channel into 34
// bytes, MACE 6:1 six into one, QDesign at its lowest rates about 40 into one.
constexpr std::uint64_t framesPerByte = 64;
// FFmpeg cuts each chunk of single sound frames into pieces of 1,024 frames or fewer, or of
// one packet of 160 frames or more: a chunk's pieces are at most one more than its frames over
// 160.
constexpr std::uint64_t leastFramesPerPiece = 160;
constexpr std::uint64_t largestCount = 0x7FFFFFFF;
// What decoding a packet costs one core, in nanoseconds: a picture as DecodingBudget weighs it
// while it decodes (its packet, its area and its bytes), a packet of sound as much as its bytes.
// Sound decoders take 2 to 90 us a packet (AAC, Opus, MP3, AC-3, E-AC-3 up to eight channels; a
// thousand frames of PCM or IMA 4:1), ALAC up to 10 ns a byte (bench/video/decode-cost).
constexpr std::uint64_t pictureNanoseconds = DecodingBudget::packetNanoseconds;
constexpr std::uint64_t pixelNanoseconds = DecodingBudget::pixelNanoseconds;
constexpr std::uint64_t pictureByteNanoseconds = DecodingBudget::byteNanoseconds;
constexpr std::uint64_t soundNanoseconds = 100'000;
constexpr std::uint64_t soundByteNanoseconds = 20;
// A piece of single frames of sound, counted for each 160 of a chunk's frames: PCM or sound
// packed a few frames to a byte (160 frames of IMA 4:1 in stereo take 8 us, of PCM of 7.1 at 24
// bits 2 us).
constexpr std::uint64_t pieceNanoseconds = 20'000;

bool isCount(std::uint64_t value) {
    return value >= 1 && value <= largestCount;
}

}  // namespace

void TrackClaims::handler(std::uint32_t type, bool certain) {
    bool* kind = type == boxType("vide")                              ? &picture_
                 : type == boxType("soun")                            ? &sound_
                 : type == boxType("subp") || type == boxType("clcp") ? &subtitles_
                                                                      : nullptr;
    if (!kind)
        return;
    *kind = true;
    unsureHandler_ = unsureHandler_ || !certain;
}

void TrackClaims::times(std::uint64_t entries, std::uint64_t firstTicks) {
    ++timeTables_;
    if (entries == 1 && firstTicks == 1)
        ++singleTickTables_;
}

void TrackClaims::oneSize(std::uint64_t bytes, std::uint64_t samples) {
    sampleSixtyFourths_ = sum(sampleSixtyFourths_, product(product(samples, bytes), 64));
    samples_ = sum(samples_, samples);
}

void TrackClaims::sizeEach(std::uint64_t samples) {
    samples_ = sum(samples_, samples);
}

void TrackClaims::chunks(std::uint64_t count) {
    mostChunks_ = std::max(mostChunks_, count);
}

void TrackClaims::pictureSize(std::uint64_t width, std::uint64_t height) {
    mostArea_ = std::max(mostArea_, product(width, height));
}

void TrackClaims::chunkRun(std::uint64_t firstChunk, std::uint64_t samples,
                           std::uint64_t description) {
    auto& runs = reading_;
    const bool rising = runs.entries == 0 || firstChunk > runs.lastFirst;
    runs.ordered =
        runs.ordered && rising && isCount(firstChunk) && isCount(samples) && isCount(description);
    if (runs.entries > 0 && rising)
        runs.beforeLast =
            sum(runs.beforeLast, product(runs.lastSamples, firstChunk - runs.lastFirst));
    runs.lastSamples = samples;
    runs.lastFirst = firstChunk;
    if (samples <= largestCount)
        runs.largestSamples = std::max(runs.largestSamples, samples);
    ++runs.entries;
}

void TrackClaims::endChunkRuns() {
    if (reading_.entries > 0)
        runs_ = runs_ ? ChunkRuns::bounding(*runs_, reading_) : reading_;
    reading_ = {};
}

void TrackClaims::runsOfSamples(std::uint64_t samples) {
    mostListed_ = std::max(mostListed_, samples);
}

void TrackClaims::edited(const EditedIndex& index, std::optional<std::uint64_t> movieScale) {
    coveredSamples_ = index.entries(samples_, movieScale, kind() != Kind::picture);
    if (mayBeFrames())
        coveredPieces_ = index.pieces(movieScale);
    listedEdits_ = index.listedEdits();
    if (!coveredSamples_ && listedEdits_ > 0)
        ownBytes_ = index.bytes(samples_);
    searchSteps_ = index.searchSteps(samples_, indexed({}, {}), movieScale);
}

TrackClaims::Kind TrackClaims::kind() const {
    if (unsureHandler_ || subtitles_ || picture_ == sound_)
        return Kind::unsure;
    return picture_ ? Kind::picture : Kind::sound;
}

std::uint64_t TrackClaims::byKind(std::uint64_t asPicture, std::uint64_t asSound) const {
    switch (kind()) {
        case Kind::picture:
            return asPicture;
        case Kind::sound:
            return asSound;
        case Kind::unsure:
            break;
    }
    return std::max(asPicture, asSound);
}

bool TrackClaims::mayBeFrames() const {
    return singleTickTables_ > 0 && runs_;
}

// With several time-to-sample tables, either reading of a sound track may be the one made.
bool TrackClaims::onlyFrames() const {
    return timeTables_ > 0 && singleTickTables_ == timeTables_;
}

std::uint64_t TrackClaims::sixtyFourths() const {
    auto asSound = onlyFrames() ? 0 : sampleSixtyFourths_;
    if (mayBeFrames())
        asSound = std::max(asSound, product(runs_->frames(mostChunks_), 64 / framesPerByte));
    return byKind(sampleSixtyFourths_, asSound);
}

std::uint64_t TrackClaims::indexEntries() const {
    return indexed(coveredSamples_, coveredPieces_);
}

std::uint64_t TrackClaims::indexed(std::optional<EditedIndex::Coverage> coveredSamples,
                                   std::optional<EditedIndex::Coverage> coveredPieces) const {
    const auto edited = [](std::uint64_t own, std::optional<EditedIndex::Coverage> covered) {
        return std::max(own, covered ? covered->indexed : 0);
    };
    const auto samples = edited(samples_, coveredSamples);
    auto asSound = onlyFrames() ? 0 : samples;
    if (mayBeFrames())
        asSound = std::max(asSound, edited(ownPieces(), coveredPieces));
    return byKind(samples, asSound);
}

std::uint64_t TrackClaims::playedEntries() const {
    const auto played = [](std::uint64_t own, std::optional<EditedIndex::Coverage> covered) {
        return covered ? covered->played : own;
    };
    const auto samples = played(samples_, coveredSamples_);
    auto asSound = onlyFrames() ? 0 : samples;
    if (mayBeFrames())
        asSound = std::max(asSound, played(ownPieces(), coveredPieces_));
    return byKind(samples, asSound);
}

std::uint64_t TrackClaims::ownPieces() const {
    return sum(mostChunks_, runs_->frames(mostChunks_) / leastFramesPerPiece);
}

EditedIndex::Coverage TrackClaims::sent(std::uint64_t own,
                                        std::optional<EditedIndex::Coverage> covered,
                                        std::optional<std::uint64_t> ownBytes) const {
    if (covered)
        return *covered;
    const auto times = std::max<std::uint64_t>(listedEdits_, 1);
    return {product(times, own), own, product(times, ownBytes.value_or(0)), ownBytes.value_or(0),
            ownBytes.has_value()};
}

TrackClaims::Beyond TrackClaims::decodedBeyond(Multiples multiples,
                                               std::uint64_t largestPacket) const {
    // What `coverage` costs beyond `multiple` times what it plays, each packet costing `each`
    // and each byte `perByte`. Where the sizes cannot be read, a packet sent and not played
    // carries the most one can, and one played none: what it costs once is less than the
    // `multiple` times it is allowed.
    const auto beyond = [&](EditedIndex::Coverage coverage, std::uint64_t each,
                            std::uint64_t perByte, std::uint64_t multiple) {
        const auto unplayed = coverage.indexed - std::min(coverage.played, coverage.indexed);
        const auto sentBytes =
            coverage.sized ? coverage.indexedBytes : product(unplayed, largestPacket);
        const auto playedBytes = coverage.sized ? coverage.playedBytes : 0;
        const auto cost = sum(product(coverage.indexed, each), product(sentBytes, perByte));
        const auto allowed =
            product(sum(product(coverage.played, each), product(playedBytes, perByte)), multiple);
        return cost > allowed ? cost - allowed : 0;
    };
    const auto samples = sent(samples_, coveredSamples_, ownBytes_);
    const auto asPicture =
        beyond(samples, sum(pictureNanoseconds, product(mostArea_, pixelNanoseconds)),
               pictureByteNanoseconds, multiples.picture);
    auto asSound =
        onlyFrames() ? 0 : beyond(samples, soundNanoseconds, soundByteNanoseconds, multiples.sound);
    // Pieces of single frames, counted more than FFmpeg cuts, each cost as a piece.
    if (mayBeFrames())
        asSound = std::max(asSound, beyond(sent(ownPieces(), coveredPieces_, std::nullopt),
                                           pieceNanoseconds, 0, multiples.sound));
    return {kind() == Kind::sound ? 0 : asPicture, kind() == Kind::picture ? 0 : asSound};
}

// The last entry runs to the last chunk; FFmpeg refuses a table whose last entry starts past
// it. A table FFmpeg repairs has its chunks at most at its largest count each.
std::uint64_t TrackClaims::ChunkRuns::frames(std::uint64_t chunks) const {
    if (!ordered)
        return product(largestSamples, chunks);
    const auto lastChunks = lastFirst <= chunks ? chunks + 1 - lastFirst : 0;
    return sum(beforeLast, product(lastSamples, lastChunks));
}

// Each number at its most (the last entry at its earliest start) claims at least what either
// table claims, for any number of chunks.
TrackClaims::ChunkRuns TrackClaims::ChunkRuns::bounding(const ChunkRuns& a, const ChunkRuns& b) {
    return {sum(a.entries, b.entries),
            std::max(a.beforeLast, b.beforeLast),
            std::max(a.lastSamples, b.lastSamples),
            std::min(a.lastFirst, b.lastFirst),
            std::max(a.largestSamples, b.largestSamples),
            a.ordered && b.ordered};
}

}  // namespace veltrin
