#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "VeltrinCore/video/DecodingBudget.h"
#include "VeltrinCore/video/EditPasses.h"
#include "VeltrinCore/video/PlayedPictures.h"
#include "VeltrinCore/video/tables/MovieEdits.h"
#include "VeltrinCore/video/tables/SampleRuns.h"
#include "VeltrinMedia/video/FFmpegOwned.h"
#include "VeltrinMedia/video/MovieInput.h"
#include "VeltrinMedia/video/VideoSource.h"

namespace veltrin {

// Decodes a source's picture stream picture by picture. Where the demuxer goes from one edit's
// samples to the next's (SampleRuns), the decoder hands out every picture it holds and begins
// the next edit afresh, as on a stream of its own, where FFmpeg would decode on across the jump
// and misorder or lose pictures near it; but where the edits play the file forwards, each
// picture is decoded once, in the file's order, and each edit gets its pictures from that one
// pass (EditPasses): what the demuxer sends again for an edit is passed over. Strict where
// FFmpeg would conceal: a read error, a picture FFmpeg marks as damaged and a decoding error
// that costs a picture the edits play end the stream with a refusal, so a broken file is never
// copied with frozen or smeared pictures. A decoding error in a picture decoded only to reach an
// edit is no damage (see PlayedPictures). A freeze-frame edit holds the picture at its start over
// the stretch it lasts, where FFmpeg would play the media after it. Decoding the same pictures
// again is counted as it decodes (DecodingBudget): a movie whose edits make it decode them many
// times over is stopped with a sentence that says so, and a line in the log (standard error).
// One thread.
class VideoDecoder {
  public:
    // The largest picture any level of H.264 or HEVC allows (8192 × 4352 pixels). Larger ones
    // come only from hostile files, whose few kilobytes can make gigabytes of frames.
    static constexpr std::int64_t largestLevelPicture = 35'651'584;
    // The most threads a picture decoder runs on: a few keep a 4K decode within the worker's
    // memory ceiling.
    static constexpr int mostThreads = 4;

    // Stops a movie whose decoding passed its bound: writes "decoding bound: " and `why` as one
    // line of the log (standard error, at once, so threads' lines never interleave) and throws
    // VeltrinError with the sentence for edits that decode far more than they play.
    [[noreturn]] static void stopDecodingFarMore(const char* why);

    // Which pictures are decoded: all, or the first key picture alone (handed out whether the
    // edits play it or not), which holds no other for reference, with the end of the stream sent
    // right after it so that the decoder hands it out at once: a row picture of an 8K movie then
    // takes one picture's memory, not the three that decoding in order may hold, and an open group
    // of pictures makes the decoder build none of the pictures that later key pictures refer to.
    enum class Pictures { all, firstKey };

    // Opens the original's headers again (the probe read its stream information) and its
    // picture decoder on `threads` threads, decoding `pictures`. Throws VeltrinError with the
    // no-picture sentence when that fails. With `largestPicture` (pixels), a picture larger than
    // that fails to decode before its frame is allocated; 0 leaves only FFmpeg's own limit. A
    // track of more than one edit has where each of its samples lies read from its tables.
    explicit VideoDecoder(const VideoSource& source, std::int64_t largestPicture = 0,
                          int threads = mostThreads, Pictures pictures = Pictures::all);

    // Sets up `codec`, a decoder of a picture stream not opened yet, to decode as `next` does:
    // on `threads` threads, with damaged pictures handed out marked, and with `largestPicture`
    // as above.
    static void setUp(AVCodecContext* codec, std::int64_t largestPicture, int threads);

    // The next picture, owned by the decoder and valid until the next call, with its
    // presentation time in seconds in `seconds` (NaN when it has none); nullptr after the last
    // one. Pictures a freeze-frame edit holds another over are passed over. Throws
    // VeltrinError with the no-picture sentence on any failure but a decoding error that is no
    // damage, and with the sentence for edits that decode far more than they play once the
    // decoding passes its budget.
    const AVFrame* next(double& seconds);

    // Moves to the key picture at or before `seconds` of the picture stream, so that `next`
    // continues from there, as a pass of its own: what was decoded before it is not counted
    // again. Throws VeltrinError with the no-picture sentence when FFmpeg cannot seek.
    void seek(double seconds);

    // Gives up decoding once `givesUp` says so, asked before each packet is decoded: `next`
    // then throws OutOfPatience. Set before the first `next`.
    struct OutOfPatience : std::exception {
        const char* what() const noexcept override { return "decoding gave up"; }
    };
    void giveUpWhen(std::function<bool()> givesUp) { givesUp_ = std::move(givesUp); }

    // The mean seconds between the picture track's samples as its index holds them, of those
    // its edit list plays; nothing with fewer than two.
    std::optional<double> meanSpacing() const;
    // The picture track's identifier in its container.
    std::uint32_t trackID() const;
    // Whether the picture `next` handed out last plays: only the first key picture, which is
    // handed out whether the edits play it or not, may not.
    bool plays() const { return plays_; }
    // The packets handed to the picture decoder so far.
    std::int64_t packetsDecoded() const { return handed_; }

  private:
    void planPasses(const std::vector<std::uint8_t>& moov);
    std::optional<EditPasses::Step> planned(const AVPacket& packet);
    unsigned decodedBefore(const AVPacket& packet);
    bool receive();
    bool counted();
    [[noreturn]] void overspent() const;
    bool heldOver(double seconds) const;
    bool feed();
    bool readPacket();
    void send(const AVPacket* packet);
    void checkNothingLost(bool drained) const;

    MovieInput input_;
    int stream_;
    bool fragmented_;
    FFmpegOwned<AVCodecContext> codec_;
    FFmpegOwned<AVPacket> packet_;
    FFmpegOwned<AVFrame> frame_;
    bool ended_ = false;       // the end of the stream was sent
    bool waiting_ = false;     // `packet_` holds a packet read and not sent yet
    bool restarting_ = false;  // the decoder was sent the end of a run, to begin the next afresh
    const bool firstKeyOnly_;
    bool keySent_ = false;  // a key picture was sent
    PlayedPictures played_;
    std::uint64_t once_ = 0;  // what decoding the track once weighs at the least
    DecodingBudget budget_;
    std::int64_t handed_ = 0;                // packets handed to the decoder
    bool plays_ = false;                     // the picture handed out last plays
    std::vector<MovieEdits::Stretch> held_;  // the picture track's freeze-frame edits
    std::optional<SampleRuns> runs_;         // when its edits make the demuxer jump in the track
    // Where the edits play the track forwards: each sample the demuxer sends (the entries of its
    // index), the step the decoder takes on it, and the entry the next packet read should be.
    std::vector<EditPasses::Sent> sent_;
    std::vector<std::int64_t> presented_;  // each sample's presentation time
    std::vector<EditPasses::Step> steps_;  // from entry `stepsFrom_` on
    std::size_t stepsFrom_ = 0;
    std::size_t nextEntry_ = 0;
    // How often each sample (by its place in the track, or in the file where that is not known)
    // was decoded in this pass, for a track of several edits.
    std::vector<std::uint8_t> decodes_;
    std::unordered_map<std::int64_t, std::uint8_t> decodesAt_;
    std::function<bool()> givesUp_;
};

}  // namespace veltrin
