#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrin {

class RGBAConverter;
class VideoDecoder;
struct VideoSource;

// One decoded picture, upright (the track's quarter turn applied), 4 bytes per pixel in R, G,
// B, A order, rows without padding.
struct PlayerFrame {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> rgba;
    double seconds = 0;  // presentation time in the file's media time
};

// Plays one video file's picture on a thread of its own: exact seeks that land on the frame
// holding the target, and playback that presents each frame when a shared monotonic clock
// reaches its time, so two players started for the same clock instant stay in step. Commands
// may come from any thread; they are carried out in order on the player's thread. A file that
// cannot be opened or decoded, or whose picture is larger than any level of H.264 or HEVC
// allows, sets `error` and the player shows nothing more. Destroying the
// player stops and joins its thread; neither a pending seek's completion nor `changed` is
// called after that.
class VideoPlayer {
  public:
    // Seconds of a monotonic clock, shared by the players of a pair.
    using Clock = std::function<double()>;

    // Opens the file on the player's thread before it carries out any command (a failure lands
    // in `error`); `changed` is called on the player's thread each time a new frame is shown,
    // playing stops after the last frame, or the player fails.
    VideoPlayer(const std::filesystem::path& url, Clock clock, std::function<void()> changed);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // Pauses and shows the frame whose time span holds `mediaTime` (the last frame beyond the
    // end); `done` runs on the player's thread once it is shown, or once the seek was given
    // up for a newer command or a failure.
    void seek(double mediaTime, std::function<void()> done = {});
    // Shows `mediaTime` when the clock reaches `at`, then plays at normal speed. Playing stops
    // by itself after the last frame. A player that rests on the frame holding `mediaTime`
    // (after a seek there) starts from it without decoding it again.
    void play(double mediaTime, double at);
    // Stops where it is; the frame on screen stays.
    void pause();

    bool isPlaying() const;
    // Playing stopped by itself after the last frame, and no command came since.
    bool ended() const;
    // The media time on screen. While playing, the time the clock has reached (not before the
    // start), but never past the time the picture on screen gives way: the next frame's time
    // once it is decoded and waiting, else the shown frame's time plus one nominal frame. So a
    // player whose decoding falls behind the clock reports how far behind it shows, and one that
    // keeps up reports the clock. Otherwise the last seek's target or where playing stopped.
    double currentTime() const;
    PlayerFrame frame() const;
    // The frame on screen without a copy of its pixels; never null (an empty frame before the
    // first). The frame stays valid and unchanged for as long as it is held.
    std::shared_ptr<const PlayerFrame> sharedFrame() const;
    // The upright size, in pixels, at which the picture is drawn. Frames larger than it in
    // both directions are scaled down to it on the player's thread, so that whoever draws them
    // need not; others keep their own size. A paused player converts its frame again when the
    // change alters the frame's size; a playing one uses the size from its next frame on.
    void setPictureSize(std::int64_t width, std::int64_t height);
    std::optional<std::string> error() const;

  private:
    struct Decoded;
    struct Size {
        std::int64_t width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };
    struct Command {
        enum class Kind { seek, play, pause } kind;
        double mediaTime = 0;
        double at = 0;
        std::function<void()> done;
    };

    void open(const std::filesystem::path& url);
    void run();
    void carryOut(Command command, std::unique_lock<std::mutex>& lock);
    bool holds(double mediaTime) const;
    bool showUntil(double mediaTime);
    bool isStopping() const;
    bool present();
    void fail(const std::string& sentence);
    PlayerFrame converted(const Decoded& decoded);
    Size uprightSize(const Decoded& decoded) const;
    void convertAgain();
    void show(std::unique_ptr<Decoded> decoded, PlayerFrame frame);
    bool late(double seconds) const;
    void enqueue(Command command);
    void notify();
    double playedTime() const;

    Clock clock_;
    std::function<void()> changed_;
    std::unique_ptr<VideoSource> source_;
    std::unique_ptr<VideoDecoder> decoder_;
    std::unique_ptr<RGBAConverter> converter_;  // player thread only
    std::int64_t rotation_ = 0;
    double frameSeconds_ = 1.0 / 30;  // nominal; 30 fps when the file states no rate
    std::unique_ptr<Decoded> ahead_;  // decoded, neither converted nor shown
    std::unique_ptr<Decoded> shown_;  // the picture on screen; player thread only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Command> commands_;
    bool stopping_ = false;
    bool playing_ = false;
    bool ended_ = false;
    double startMedia_ = 0;
    double startClock_ = 0;
    double rest_ = 0;
    std::optional<double> next_;  // time of the decoded frame waiting for the clock
    std::shared_ptr<const PlayerFrame> frame_ = std::make_shared<const PlayerFrame>();
    std::optional<Size> pictureSize_;
    bool resized_ = false;  // the picture size changed since the frame on screen was converted
    std::optional<std::string> error_;
    std::thread thread_;
};

}  // namespace veltrin
