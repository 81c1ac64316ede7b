#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <optional>
#include <string>

namespace veltrin {

// The frame a player shows: upright, 8-bit RGBA (`QImage::Format_RGBA8888`), with its
// presentation time in the file's own media time. The image is null before the first frame.
struct PlayerPicture {
    QImage image;
    double seconds = 0;
};

// One of the two players a `VideoPair` drives: `FilePlayer` for a video file, a fake in tests.
// Commands return at once and are carried out in order on the player's own thread, a newer
// command giving up older ones; queries are safe from any thread. Times are seconds of the
// file's media time; `at` is a time of the pair's monotonic clock. Destroying a player stops
// and joins its thread: no completion or notification arrives afterwards.
class PairPlayer {
  public:
    virtual ~PairPlayer() = default;

    // `changed` runs on any thread each time a new frame is shown, playing ends after the last
    // frame, or the player fails. Set before the first command; set again to nothing, it runs no
    // more once this returns.
    virtual void onChange(std::function<void()> changed) = 0;

    // Pauses and shows the frame holding `mediaTime`. `done`, when given, runs once on any
    // thread when that frame is shown or the seek is given up (a newer command, a failure).
    virtual void seek(double mediaTime, std::function<void()> done) = 0;
    // Shows `mediaTime` when the clock reaches `at`, then plays at normal speed until the last
    // frame, where it stops by itself. Right after a seek to `mediaTime` has landed it starts
    // from the frame on screen at once, so that a pair can start on a common instant only
    // once both players have landed.
    virtual void play(double mediaTime, double at) = 0;
    virtual void pause() = 0;

    virtual bool isPlaying() const = 0;
    // Playing stopped by itself after the last frame, and no command came since.
    virtual bool ended() const = 0;
    // The media time on screen (while playing, the time the clock has reached).
    virtual double currentTime() const = 0;
    // Set once the file cannot be opened or decoded; the player shows nothing more.
    virtual std::optional<std::string> error() const = 0;
    virtual PlayerPicture picture() const = 0;
    // The size in device pixels at which the picture is drawn: a player may hand frames larger
    // than it scaled down to it, converted on its own thread. Ignored by players that cannot.
    virtual void setPictureSize(QSize) {}
};

}  // namespace veltrin
