#include "Veltrin/video/FilePlayer.h"

#include "VeltrinMedia/video/VideoPlayer.h"

namespace veltrin {

namespace {

// The frame as an image that owns its pixels, without copying them again.
PlayerPicture pictureOf(PlayerFrame frame) {
    if (frame.rgba.empty())
        return {QImage(), frame.seconds};
    auto* pixels = new std::vector<std::uint8_t>(std::move(frame.rgba));
    QImage image(
        pixels->data(), static_cast<int>(frame.width), static_cast<int>(frame.height),
        static_cast<qsizetype>(frame.width) * 4, QImage::Format_RGBA8888,
        [](void* owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, pixels);
    return {image, frame.seconds};
}

}  // namespace

FilePlayer::FilePlayer(const std::filesystem::path& url, const Clock& clock)
    : player_(std::make_unique<VideoPlayer>(
          url, [&clock] { return clock.secondsSince(Clock::TimePoint{}); },
          [this] { changed(); })) {}

FilePlayer::~FilePlayer() = default;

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
    return pictureOf(player_->frame());
}

void FilePlayer::changed() {
    std::lock_guard lock(mutex_);
    if (changed_)
        changed_();
}

}  // namespace veltrin
