#pragma once

#include <cstdint>
#include <deque>

// What decoding a movie's pictures costs one core, counted while a decoder decodes them, held
// against what the pictures its edits play allow. A movie's edits make FFmpeg's demuxer hand the
// decoder every packet from the key picture before each edit, so a few hundred edits in a small
// file can make it decode for hours to play seconds; and what a file's tables state of sizes can
// be false, so only what the decoder is really handed and really gives back counts here: each
// packet by its bytes, each picture by the size and sampling it comes out at, whether it plays
// or is only decoded to reach one that plays. Only played pictures earn, by their area:
// `playedMultiple` times what decoding a picture of theirs costs, and their own packet's bytes up
// to the picture's raw size (which coding never needs to pass), so bytes stated or padded buy
// nothing; beside them a fixed `fixedNanoseconds`. A movie whose decoding passes the allowance is
// stopped: within 45 s of one core when what it plays is small (most decoders take half that).
// Pure; one per decoder, one thread.
namespace veltrin {

class DecodingBudget {
  public:
    // What decoding costs one core, in nanoseconds: a packet, a byte of one, and a pixel of a
    // picture at 4:2:0 and 8 bits. Measured with bench/decode-cost (FFmpeg 5.1's decoders on one
    // thread pinned to a core, the processor time of each packet) over 270 clips from x264 and
    // x265, 8- and 10-bit, plain, with film grain and under heavy noise, 320 x 240 to 3840 x
    // 2160, near-lossless to low quality: a picture costs a few ns a pixel, and where it carries
    // many bytes some 20 ns a byte with CAVLC, 100 with CABAC and up to 200 for HEVC. These
    // weights cover every clip of the run they were taken from (most decode in 0.3 to 0.5 of
    // them, 10-bit HEVC of 3840 x 2160 with film grain in up to 0.97); a picture sampled more
    // finely or deeper is weighed by its samples (pictureWeight), and one of more than 10 bits
    // also by the plain code that decodes it (pastTenBits).
    static constexpr std::uint64_t packetNanoseconds = 10'000;
    static constexpr std::uint64_t byteNanoseconds = 200;
    static constexpr std::uint64_t pixelNanoseconds = 5;
    // How many times what decoding a picture of more than 10 bits costs, its bytes and its
    // pixels alike, that of one of 8 or 10 bits: FFmpeg's decoders have vector code for those
    // depths alone, and run plain C beyond. bench/decode-cost on 1280 x 720 HEVC at 4:4:4 found
    // 12 bits 2.3 times as slow as 8 with film grain (48 ms a picture of 88 KB, 21 at 8 bits)
    // and 1.6 times without, where 10 bits at 4:2:0 decode as fast as 8.
    static constexpr std::uint64_t pastTenBitsHalves = 5;
    // What every movie may decode beyond what its played pictures earn: the group of ten seconds
    // of 4K HEVC with film grain that a second cut from its end needs decoded before it plays
    // anything (34 s of these weights).
    static constexpr std::uint64_t fixedNanoseconds = 45'000'000'000;
    // What a played picture earns, in times what decoding it costs: a second cut from the end of
    // a group of ten seconds (cameras and screen recorders write such groups) makes the decoder
    // decode ten pictures for each it plays, each costing up to its area's weight again in bytes
    // at 1080p and twice again in 4K HEVC with film grain.
    static constexpr std::uint64_t playedMultiple = 24;

    // A picture as the decoder gave it back: its size, its samples for every four pixels (6 at
    // 4:2:0, 8 at 4:2:2, 12 at 4:4:4, 4 without colour) and the bits of each.
    struct Picture {
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        std::uint64_t samplesPerFourPixels = 6;
        std::uint64_t bits = 8;
    };

    // What decoding `picture` costs one core beyond its packet, in nanoseconds: its area, each
    // sample beyond 4:2:0's a quarter more, more than 8 bits half as much again, and more than
    // 10 bits pastTenBitsHalves halves of that: 4:4:4 12-bit 7.5 times a 4:2:0 8-bit picture
    // of its size. With its bytes, at 2.5 times too, a 1280 x 720 picture of film grain of 88 KB
    // at 4:4:4 and 12 bits weighs 79 ms, where FFmpeg took 48 (at 8 bits 27 and 21).
    static std::uint64_t pictureWeight(const Picture& picture);
    // The bytes of `picture` uncompressed, a byte a sample, two past 8 bits: what a played
    // picture's packet may carry without cost, since a coder stores a picture it cannot
    // compress as it is.
    static std::uint64_t rawBytes(const Picture& picture);

    // A packet of `bytes` was handed to the decoder, played or only decoded to reach a picture
    // that plays; the number the decoder's pictures from it are told by. Its bytes weigh as
    // those of the deepest picture the decoder has given back yet. A played packet's bytes
    // count once its picture comes out, beyond what its area lets it carry, or whole once the
    // decoder has taken in PlayedPictures::patience more without giving it back.
    std::int64_t handed(std::uint64_t bytes, bool plays);
    // The decoder gave back `picture`, decoded from the packet numbered `packet`: whether it
    // plays (the first picture of a played packet; any other is decoded only to reach one).
    bool gaveBack(std::int64_t packet, const Picture& picture);

    // Whether the decoding counted so far passes what the played pictures allow.
    bool spent() const;
    // What was counted and what is allowed, in seconds of one core.
    double spentSeconds() const;
    double allowedSeconds() const;

  private:
    // A played packet whose picture has not come out yet; its bytes are counted meanwhile.
    struct Played {
        std::int64_t number;
        std::uint64_t bytes;
    };

    // What decoding `bytes` of a picture of `bits` costs one core, in nanoseconds.
    static std::uint64_t bytesWeight(std::uint64_t bytes, std::uint64_t bits);

    std::deque<Played> waiting_;
    std::uint64_t deepestBits_ = 8;
    std::int64_t handed_ = 0;
    std::uint64_t spent_ = 0;
    std::uint64_t earned_ = 0;
};

}  // namespace veltrin
