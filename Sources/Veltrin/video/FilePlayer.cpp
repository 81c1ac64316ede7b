/*
 * Adapts the media layer's `VideoPlayer` to the `PairPlayer` interface. Commands and queries pass
 * straight through; added here are the wrapping of a decoded frame in a `QImage` without copying
 * its pixels, and a change callback that can be swapped under a lock.
 */
#include "Veltrin/video/FilePlayer.h"

#include <memory>

#include "VeltrinMedia/video/VideoPlayer.h"

namespace veltrin {

namespace {

using SharedFrame = std::shared_ptr<const PlayerFrame>;

// The frame as a read-only image that shares the player's pixels for as long as it lives.
PlayerPicture pictureOf(SharedFrame frame) {
    if (frame->rgba.empty())
        return {QImage(), frame->seconds};
    const PlayerFrame& shown = *frame;
    // The heap-allocated `SharedFrame` co-owns the pixels until Qt runs the cleanup for the last
    // copy of the image. Rows are packed at 4 bytes a pixel: a width of 640 gives 2560 bytes a
    // line.
    QImage image(
        shown.rgba.data(), static_cast<int>(shown.width), static_cast<int>(shown.height),
        static_cast<qsizetype>(shown.width) * 4, QImage::Format_RGBX8888,
        [](void* held) { delete static_cast<SharedFrame*>(held); }, new SharedFrame(frame));
    return {image, shown.seconds};
}

}  // namespace

// `player_` is declared last, so the mutex and callback that `changed` uses exist before it and
// outlast it.
FilePlayer::FilePlayer(const std::filesystem::path& url, const Clock& clock)
    : player_(std::make_unique<VideoPlayer>(
          url, [&clock] { return clock.secondsSince(Clock::TimePoint{}); },
          [this] { changed(); })) {}

FilePlayer::~FilePlayer() = default;

// The lock waits for a callback in progress, so the old one runs no more once this returns.
void FilePlayer::onChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

void FilePlayer::seek(double mediaTime, std::function<void()> done) {
    player_->seek(mediaTime, std::move(done));
}

void FilePlayer::play(double mediaTime, double at) {
    player_->play(mediaTime, at);
}

void FilePlayer::pause() {
    player_->pause();
}

bool FilePlayer::isPlaying() const {
    return player_->isPlaying();
}

bool FilePlayer::ended() const {
    return player_->ended();
}

double FilePlayer::currentTime() const {
    return player_->currentTime();
}

std::optional<std::string> FilePlayer::error() const {
    return player_->error();
}

PlayerPicture FilePlayer::picture() const {
    return pictureOf(player_->sharedFrame());
}

void FilePlayer::setPictureSize(QSize size) {
    player_->setPictureSize(size.width(), size.height());
}

// The lock is held during the callback, which must therefore not call `onChange`: the mutex is not
// recursive.
void FilePlayer::changed() {
    std::lock_guard lock(mutex_);
    if (changed_)
        changed_();
}

}  // namespace veltrin
