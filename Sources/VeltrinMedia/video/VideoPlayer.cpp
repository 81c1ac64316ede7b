#include "VeltrinMedia/video/VideoPlayer.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/RGBAConverter.h"
#include "VeltrinMedia/video/FFmpegOwned.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinMedia/video/VideoSource.h"

namespace veltrin {

namespace {

// How long the player sleeps at most while it waits for the clock, so that a command or a
// clock that jumps is noticed soon.
constexpr auto longestNap = std::chrono::milliseconds(5);

// A player behind the clock passes over frames, but the picture it shows moves at least this
// often (in seconds of the file), so one that cannot keep up at all still shows it moving.
constexpr double longestFreeze = 0.25;

std::int64_t fileBytes(const std::filesystem::path& url) {
    std::error_code error;
    auto bytes = std::filesystem::file_size(url, error);
    return error ? 0 : static_cast<std::int64_t>(bytes);
}

// The picture turned `degrees` clockwise (0, 90, 180 or 270).
PlayerFrame turned(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba,
                   std::int64_t degrees) {
    bool sideways = degrees == 90 || degrees == 270;
    PlayerFrame frame{sideways ? height : width, sideways ? width : height, {}, 0};
    if (degrees == 0) {
        frame.rgba = std::move(rgba);
        return frame;
    }
    frame.rgba.resize(rgba.size());
    const auto* from = reinterpret_cast<const std::uint32_t*>(rgba.data());
    auto* to = reinterpret_cast<std::uint32_t*>(frame.rgba.data());
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            std::int64_t tx = degrees == 90 ? height - 1 - y : degrees == 180 ? width - 1 - x : y;
            std::int64_t ty = degrees == 90 ? x : degrees == 180 ? height - 1 - y : width - 1 - x;
            to[ty * frame.width + tx] = from[y * width + x];
        }
    }
    return frame;
}

}  // namespace

// A decoded picture that outlives the decoder's next call (it holds a reference to the
// decoder's buffers, not a copy), with its time.
struct VideoPlayer::Decoded {
    FFmpegOwned<AVFrame> picture;
    double seconds;

    // The next picture with a time; none after the last.
    static std::unique_ptr<Decoded> next(VideoDecoder& decoder) {
        for (;;) {
            double seconds = NAN;
            const AVFrame* picture = decoder.next(seconds);
            if (!picture)
                return nullptr;
            if (!std::isfinite(seconds))
                continue;  // a picture without a time cannot be placed on the timeline
            FFmpegOwned<AVFrame> held(av_frame_clone(picture));
            if (!held)
                throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
            return std::make_unique<Decoded>(Decoded{std::move(held), seconds});
        }
    }
};

VideoPlayer::VideoPlayer(const std::filesystem::path& url, Clock clock,
                         std::function<void()> changed)
    : clock_(std::move(clock)),
      changed_(std::move(changed)),
      converter_(std::make_unique<RGBAConverter>()) {
    thread_ = std::thread([this, url] {
        open(url);
        run();
    });
}

// Player thread, before any command: a movie is tried in a helper process before it is opened
// here, which must not hold up the caller (the window).
void VideoPlayer::open(const std::filesystem::path& url) {
    try {
        auto source = std::make_unique<VideoSource>(VideoSource::open(url, fileBytes(url)));
        if (source->videoStream < 0)
            throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
        auto decoder = std::make_unique<VideoDecoder>(*source, VideoDecoder::largestLevelPicture);
        std::lock_guard lock(mutex_);
        rotation_ = source->probe.rotation.value_or(0);
        if (source->probe.fps > 0)
            frameSeconds_ = 1 / source->probe.fps;
        source_ = std::move(source);
        decoder_ = std::move(decoder);
    } catch (const std::exception& failure) {
        {
            std::lock_guard lock(mutex_);
            error_ = failure.what();
        }
        notify();
    }
}

VideoPlayer::~VideoPlayer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void VideoPlayer::seek(double mediaTime, std::function<void()> done) {
    enqueue({Command::Kind::seek, mediaTime, 0, std::move(done)});
}

void VideoPlayer::play(double mediaTime, double at) {
    enqueue({Command::Kind::play, mediaTime, at, {}});
}

void VideoPlayer::pause() {
    enqueue({Command::Kind::pause, 0, 0, {}});
}

void VideoPlayer::enqueue(Command command) {
    std::lock_guard lock(mutex_);
    ended_ = false;
    commands_.push_back(std::move(command));
    wake_.notify_all();
}

bool VideoPlayer::isPlaying() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

bool VideoPlayer::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

double VideoPlayer::currentTime() const {
    std::lock_guard lock(mutex_);
    return playing_ ? playedTime() : rest_;
}

// Mutex held, while playing.
double VideoPlayer::playedTime() const {
    double reached = startMedia_ + std::max(0.0, clock_() - startClock_);
    return std::min(reached, next_.value_or(frame_->seconds + frameSeconds_));
}

PlayerFrame VideoPlayer::frame() const {
    return *sharedFrame();
}

std::shared_ptr<const PlayerFrame> VideoPlayer::sharedFrame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

void VideoPlayer::setPictureSize(std::int64_t width, std::int64_t height) {
    std::lock_guard lock(mutex_);
    if (pictureSize_ == Size{width, height})
        return;
    pictureSize_ = Size{width, height};
    resized_ = true;
    wake_.notify_all();
}

std::optional<std::string> VideoPlayer::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void VideoPlayer::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!commands_.empty()) {
            // Only the newest command counts; older seeks are given up but still complete.
            auto commands = std::move(commands_);
            commands_.clear();
            for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
                if (commands[i].done) {
                    lock.unlock();
                    commands[i].done();
                    lock.lock();
                }
            }
            carryOut(std::move(commands.back()), lock);
        } else if (playing_ && !error_) {
            lock.unlock();
            bool more = present();
            lock.lock();
            if (!more && playing_ && commands_.empty()) {
                rest_ = frame_->seconds;
                playing_ = false;
                ended_ = !error_;
                lock.unlock();
                notify();
                lock.lock();
            }
        } else if (resized_ && !error_) {
            resized_ = false;
            lock.unlock();
            convertAgain();
            lock.lock();
        } else {
            wake_.wait(lock);
        }
    }
}

void VideoPlayer::carryOut(Command command, std::unique_lock<std::mutex>& lock) {
    if (command.kind == Command::Kind::pause) {
        if (playing_)
            rest_ = playedTime();
        playing_ = false;
        return;
    }
    playing_ = false;
    rest_ = command.mediaTime;
    bool shown = !error_ && command.kind == Command::Kind::play && holds(command.mediaTime);
    if (!error_ && !shown) {
        lock.unlock();
        shown = showUntil(command.mediaTime);
        lock.lock();
    }
    if (shown && command.kind == Command::Kind::play) {
        playing_ = true;
        startMedia_ = command.mediaTime;
        startClock_ = command.at;
    }
    if (command.done) {
        lock.unlock();
        command.done();
        lock.lock();
    }
}

// Player thread: the frame on screen is the one `mediaTime` falls in and the frame after it is
// decoded, so playing from there needs no seek (a seek or a pause leaves the player so).
bool VideoPlayer::holds(double mediaTime) const {
    return shown_ && ahead_ && shown_->seconds <= mediaTime && mediaTime < ahead_->seconds;
}

// Player thread, unlocked: decodes from the key picture before `mediaTime` and shows the last
// frame that starts at or before it (the first frame when it lies before them all). Only that
// frame is converted.
bool VideoPlayer::showUntil(double mediaTime) {
    try {
        decoder_->seek(mediaTime);
        ahead_.reset();
        std::unique_ptr<Decoded> best;
        while (auto next = Decoded::next(*decoder_)) {
            if (isStopping())
                return false;
            if (next->seconds > mediaTime) {
                ahead_ = std::move(next);
                break;
            }
            best = std::move(next);
        }
        if (!best && !ahead_)
            return false;
        if (!best)
            best = std::exchange(ahead_, nullptr);
        PlayerFrame frame = converted(*best);
        show(std::move(best), std::move(frame));
        return true;
    } catch (const std::exception& failure) {
        fail(failure.what());
        return false;
    }
}

// Player thread, unlocked: converts the next frame, waits until it is due on the clock and
// shows it; a frame whose successor is already due is passed over unconverted (but for the
// last, and within the longest freeze), so that a player slower than its file keeps to the
// clock with fewer frames. False
// after the last frame or on a failure; true when a command arrived first.
bool VideoPlayer::present() {
    try {
        if (!ahead_)
            ahead_ = Decoded::next(*decoder_);
        if (!ahead_)
            return false;
        if (late(ahead_->seconds)) {
            if (auto after = Decoded::next(*decoder_)) {
                ahead_ = std::move(after);
                return true;
            }  // the last frame is shown however late
        }
        PlayerFrame frame = converted(*ahead_);
        std::unique_lock lock(mutex_);
        next_ = frame.seconds;
        double due = startClock_ + (frame.seconds - startMedia_);
        while (clock_() < due) {
            if (stopping_ || !commands_.empty())
                return true;
            wake_.wait_for(lock, longestNap);
        }
        lock.unlock();
        show(std::move(ahead_), std::move(frame));
        return true;
    } catch (const std::exception& failure) {
        fail(failure.what());
        return false;
    }
}

// A seek far from a key picture decodes for seconds; the player's owner does not wait for it.
bool VideoPlayer::isStopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void VideoPlayer::fail(const std::string& sentence) {
    {
        std::lock_guard lock(mutex_);
        error_ = sentence;
        playing_ = false;
    }
    notify();
}

// The frame after one at `seconds` is due already, and the picture on screen is recent enough
// that passing over this one does not freeze it.
bool VideoPlayer::late(double seconds) const {
    std::lock_guard lock(mutex_);
    return clock_() >= startClock_ + (seconds - startMedia_) + frameSeconds_ &&
           seconds < frame_->seconds + longestFreeze;
}

// Player thread: the size the picture is shown at, upright: the wanted picture size when the
// picture is larger in both directions, else its own.
VideoPlayer::Size VideoPlayer::uprightSize(const Decoded& decoded) const {
    const AVFrame* picture = decoded.picture.get();
    bool sideways = rotation_ == 90 || rotation_ == 270;
    Size own{sideways ? picture->height : picture->width,
             sideways ? picture->width : picture->height};
    std::optional<Size> wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = pictureSize_;
    }
    if (!wanted || wanted->width < 1 || wanted->height < 1 || wanted->width > own.width ||
        wanted->height > own.height)
        return own;
    return *wanted;
}

// Player thread: the picture converted at its upright size and turned upright.
PlayerFrame VideoPlayer::converted(const Decoded& decoded) {
    Size upright = uprightSize(decoded);
    bool sideways = rotation_ == 90 || rotation_ == 270;
    RGBAConverter::Size size{static_cast<int>(sideways ? upright.height : upright.width),
                             static_cast<int>(sideways ? upright.width : upright.height)};
    PlayerFrame frame = turned(size.width, size.height,
                               converter_->convert(decoded.picture.get(), size), rotation_);
    frame.seconds = decoded.seconds;
    return frame;
}

// Player thread, unlocked: shows the picture on screen again at a changed picture size.
void VideoPlayer::convertAgain() {
    if (!shown_)
        return;
    auto on = sharedFrame();
    if (uprightSize(*shown_) == Size{on->width, on->height})
        return;
    try {
        PlayerFrame frame = converted(*shown_);
        show(std::move(shown_), std::move(frame));
    } catch (const std::exception& failure) {
        fail(failure.what());
    }
}

// Player thread: `frame`, converted from `decoded`, goes on screen.
void VideoPlayer::show(std::unique_ptr<Decoded> decoded, PlayerFrame frame) {
    shown_ = std::move(decoded);
    auto shared = std::make_shared<const PlayerFrame>(std::move(frame));
    {
        std::lock_guard lock(mutex_);
        std::swap(frame_, shared);
        next_.reset();
    }
    shared.reset();  // the frame that went off screen, freed outside the lock
    notify();
}

void VideoPlayer::notify() {
    if (changed_)
        changed_();
}

}  // namespace veltrin
