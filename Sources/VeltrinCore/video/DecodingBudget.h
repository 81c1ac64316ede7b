#pragma once

#include <cstdint>

// What decoding the same pictures again costs one core, counted while a decoder decodes them,
// held against an allowance. Decoding a movie's file once is what playing it costs and is
// bounded only by the limits of the process that does it; what a hostile movie needs is edits
// that make the decoder decode the same pictures many times over (a few hundred edits in a small
// file can make it decode for hours to play seconds), and that alone is weighed here. A real edit
// list lands in any one group of pictures a few times at most (pieces put in another order, or a
// piece played twice): each picture's first `freeDecodes` decodes are free, and each one beyond
// weighs the real work of decoding it, by what the decoder is really handed and really gives
// back (its packet's bytes, and a picture at the largest size coded yet, however small it comes
// out cropped), played or not. Past `allowedNanoseconds` and what decoding the pictures the
// edits send once weighs at the least (`onceWeight`), the movie is stopped: many short pieces
// put in any order in a long recording land more often in its groups, and it has the allowance
// of its length, where a small hostile file has little more than the fixed one. Pure; one per
// decoder, one thread.
namespace veltrin {

class DecodingBudget {
  public:
    // What decoding costs one core, in nanoseconds: a packet, a byte of one, and a pixel of a
    // picture at 4:2:0 and 8 bits. Measured with bench/video/decode-cost (FFmpeg 5.1's decoders on
    // one thread pinned to a core, the processor time of each packet) over 270 clips from x264 and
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
    // depths alone, and run plain C beyond. bench/video/decode-cost on 1280 x 720 HEVC at 4:4:4
    // found 12 bits 2.3 times as slow as 8 with film grain (48 ms a picture of 88 KB, 21 at 8 bits)
    // and 1.6 times without, where 10 bits at 4:2:0 decode as fast as 8.
    static constexpr std::uint64_t pastTenBitsHalves = 5;
    // How many times a picture may be decoded before decoding it again is weighed: ten pieces of
    // a second cut three times over from the ends of groups of ten seconds land in one group
    // four times, and thirty pieces of half a second cut at random from groups of one second up
    // to seven, the pictures decoded more than five times weighing 7 s there (4K HEVC); from
    // groups of eight seconds up to nine, those weighing 15 s (40 s of 1080p HEVC, 100 MB).
    static constexpr unsigned freeDecodes = 5;
    // What decoding pictures beyond their free decodes may cost, beside what decoding them once
    // weighs at the least: a 4K key picture of lossless noise (11.4 MB, 1.8 s of one core) sent
    // again for each of hundreds of edits is stopped within 21 s of one core, and a group of 250
    // pictures at 4:4:4 and 12 bits with film grain (3 s of one core) within 24 s.
    static constexpr std::uint64_t allowedNanoseconds = 15'000'000'000;
    // What part of its weight the cheapest picture of its size (flat, or skipped) costs at the
    // least: FFmpeg decodes a 4K skip picture in about 3 ms, where a picture of its size weighs
    // 41.
    static constexpr std::uint64_t cheapestPictureShare = 10;

    // A picture as the decoder coded it: its size, its samples for every four pixels (6 at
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
    // What decoding `packets` packets of `bytes` in all once weighs at the least, as pictures
    // coded as `coded`: each packet, its bytes, and the cheapest picture of its size.
    static std::uint64_t onceWeight(std::uint64_t packets, std::uint64_t bytes,
                                    const Picture& coded);

    // A budget allowing `allowedNanoseconds` and `once` (a onceWeight) beyond.
    explicit DecodingBudget(std::uint64_t once = 0);

    // A packet of `bytes` was handed to the decoder, whose picture was decoded `decodedBefore`
    // times before. Past its free decodes it weighs its bytes, as those of the deepest picture
    // the decoder has given back yet, and a picture of the largest weight given back yet (the
    // decoder gave back every picture of the movie's file once before, so a picture decoded again
    // weighs at least as it does).
    void handed(std::uint64_t bytes, unsigned decodedBefore);
    // The decoder gave back a picture coded as `picture`.
    void gaveBack(const Picture& picture);

    // Whether the decoding counted so far passes the allowance.
    bool spent() const;
    // What was counted and what is allowed, in seconds of one core.
    double spentSeconds() const;
    double allowedSeconds() const;

  private:
    std::uint64_t allowed_ = allowedNanoseconds;
    std::uint64_t deepestBits_ = 8;
    std::uint64_t heaviest_ = 0;
    std::uint64_t spent_ = 0;
};

}  // namespace veltrin
