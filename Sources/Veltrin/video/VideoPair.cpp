#include "Veltrin/video/VideoPair.h"

#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Veltrin/base/ProcessEnd.h"
#include "Veltrin/video/FilePlayer.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {

namespace {

// Once both players rest on their start frames, they are started together this long ahead, so
// that both have their commands in hand when the clock reaches it.
constexpr double startLead = 0.15;
constexpr auto tickInterval = std::chrono::milliseconds(50);

// Media times go to the players in whole microseconds.
double microseconds(double seconds) {
    return std::round(seconds * 1e6) / 1e6;
}

}  // namespace

VideoPair::VideoPair(const std::filesystem::path& original, const std::filesystem::path& copy,
                     QObject* parent)
    : VideoPair(std::make_unique<FilePlayer>(original, systemClock()),
                std::make_unique<FilePlayer>(copy, systemClock()), systemClock(),
                std::make_unique<PairSound>(original, copy, QMediaDevices::defaultAudioOutput(),
                                            systemClock()),
                parent) {}

VideoPair::VideoPair(std::unique_ptr<PairPlayer> original, std::unique_ptr<PairPlayer> copy,
                     const Clock& clock, std::unique_ptr<PairSound> sound, QObject* parent)
    : QObject(parent),
      monotonic_(clock),
      original_(std::move(original)),
      copy_(std::move(copy)),
      sound_(std::move(sound)) {
    ticker_.setInterval(tickInterval);
    connect(&ticker_, &QTimer::timeout, this, &VideoPair::tick);
    connectPlayers();
    // Readiness is first reported once the owner has had the chance to connect.
    QMetaObject::invokeMethod(this, &VideoPair::readiness, Qt::QueuedConnection);
}

VideoPair::~VideoPair() {
    for (auto* player : {original_.get(), copy_.get()})
        player->onChange({});
    struct LetGo {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    auto letGo = std::make_shared<LetGo>();
    std::thread([letGo, original = std::move(original_), copy = std::move(copy_)]() mutable {
        {
            const ProcessEnd::Call call;
            original.reset();
            copy.reset();
        }
        std::lock_guard guard(letGo->lock);
        letGo->done = true;
        letGo->ended.notify_all();
    }).detach();
    std::unique_lock guard(letGo->lock);
    letGo->ended.wait_for(guard, letGoBound, [&] { return letGo->done; });
}

void VideoPair::connectPlayers() {
    for (auto* player : {original_.get(), copy_.get()}) {
        player->onChange([this] {
            if (!changePending_.exchange(true))
                QMetaObject::invokeMethod(this, &VideoPair::playersChanged, Qt::QueuedConnection);
        });
    }
}

void VideoPair::playersChanged() {
    changePending_ = false;
    readiness();
    if (isPlaying_ && !stopped_ && original_->ended())
        pause();
    emit picturesChanged();
}

void VideoPair::readiness() {
    if (original_->error())
        fail(originalFailedSentence);
    else if (copy_->error())
        fail(copyFailedSentence);
    if (error_ || isReady_)
        return;
    isReady_ = true;
    emit changed();
}

void VideoPair::play() {
    if (!isReady_ || timeline_.duration() <= 0)
        return;
    scrubbing_ = false;
    double p = position();
    setPlaying(true);
    start(p >= timeline_.duration() - timeline_.frameSeconds() ? 0 : p);
}

void VideoPair::pause() {
    scrubbing_ = false;
    pausePlayers();
    setPlaying(false);
    show(timeline_.snapped(position()));
}

void VideoPair::step(std::int64_t frames) {
    if (!isReady_ || timeline_.duration() <= 0)
        return;
    scrubbing_ = false;
    if (isPlaying_) {
        pausePlayers();
        setPlaying(false);
    }
    show(timeline_.stepped(time_, frames));
}

void VideoPair::scrub(double position) {
    ++seekGeneration_;
    seeking_ = false;
    scrubbing_ = true;
    if (isPlaying_) {
        pausePlayers();
        setPlaying(false);
    }
    publishTime(position);
    // Each seek gives up the one before it, so the pictures keep up with the drag.
    original_->seek(microseconds(clock_.originalTime(position)), {});
    copy_->seek(microseconds(clock_.copyTime(position)), {});
}

void VideoPair::endScrub() {
    scrubbing_ = false;
    show(timeline_.snapped(time_));
}

void VideoPair::fail(const QString& sentence) {
    bool changes = error_ != sentence || isReady_ || isPlaying_;
    error_ = sentence;
    isReady_ = false;
    isPlaying_ = false;
    scrubbing_ = false;
    seeking_ = false;
    ++seekGeneration_;
    ticker_.stop();
    pausePlayers();
    if (changes)
        emit changed();
}

void VideoPair::stop() {
    stopped_ = true;
    setPlaying(false);
    ++seekGeneration_;
    seeking_ = false;
    pausePlayers();
}

void VideoPair::setTimeline(const VideoTimeline& timeline) {
    if (timeline == timeline_)
        return;
    timeline_ = timeline;
    emit changed();
}

void VideoPair::setSoundFromCopy(bool fromCopy) {
    if (fromCopy == soundFromCopy_)
        return;
    soundFromCopy_ = fromCopy;
    if (isPlaying_ && !seeking_)
        playSound(position(), now());
    emit changed();
}

void VideoPair::tick() {
    if (scrubbing_ || seeking_)
        return;
    publishTime(position());
    if (!isPlaying_)
        return;
    if (time_ >= timeline_.duration()) {
        pause();
        return;
    }
    // A player still on its way to its start frame would only be sent back to a key frame.
    if (!original_->isPlaying() || !copy_->isPlaying())
        return;
    double drift = std::fabs(clock_.positionOfCopy(copy_->currentTime()) - time_);
    double checked = now();
    if (syncWindow_.needsCorrection(checked, drift, timeline_.allowedDrift()))
        start(time_, true);
    else if (checked >= syncWindow_.notBefore() && drift <= timeline_.allowedDrift())
        syncWindow_.inStep(checked);
}

// Both players first land on their frames at `position`, however long decoding from the key
// frames takes; the pair's clock is held meanwhile, and no drift is measured.
void VideoPair::start(double position, bool correction) {
    publishTime(position);
    starting_ = true;
    correction_ = correction;
    land(position);
    if (!stopped_)
        ticker_.start();
}

// Both players start from the frames they rest on, on the same clock instant, and no
// correction follows before they have had the time to get there.
void VideoPair::startTogether() {
    starting_ = false;
    double requested = now();
    if (correction_)
        syncWindow_.corrected(requested, startLead);
    else
        syncWindow_.scheduled(requested, startLead);
    double at = requested + startLead;
    original_->play(microseconds(clock_.originalTime(time_)), at);
    copy_->play(microseconds(clock_.copyTime(time_)), at);
    playSound(time_, at);
}

void VideoPair::show(double position) {
    publishTime(position);
    starting_ = false;
    land(position);
}

// Both players seek the exact frames at `position`; `seekDone` hears when both are there.
void VideoPair::land(double position) {
    seeking_ = true;
    auto generation = ++seekGeneration_;
    seeksLeft_ = 2;
    // Heard on the main thread only while the pair lives: its players may outlive it.
    auto done = [pair = QPointer<VideoPair>(this), generation] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [pair, generation] {
                if (pair)
                    pair->seekDone(generation);
            },
            Qt::QueuedConnection);
    };
    original_->seek(microseconds(clock_.originalTime(position)), done);
    copy_->seek(microseconds(clock_.copyTime(position)), done);
}

void VideoPair::seekDone(std::uint64_t generation) {
    if (generation != seekGeneration_)
        return;
    if (--seeksLeft_ > 0)
        return;
    seeking_ = false;
    if (starting_)
        startTogether();
}

// Where the pair stands: the target of an exact seek still on its way, else the original's.
double VideoPair::position() const {
    return seeking_ ? time_ : clock_.positionOfOriginal(original_->currentTime());
}

double VideoPair::now() const {
    return monotonic_.secondsSince(Clock::TimePoint{});
}

void VideoPair::setPlaying(bool playing) {
    if (!playing)
        ticker_.stop();
    if (playing == isPlaying_)
        return;
    isPlaying_ = playing;
    emit changed();
}

void VideoPair::publishTime(double time) {
    if (time == time_)
        return;
    time_ = time;
    emit changed();
}

void VideoPair::pausePlayers() {
    original_->pause();
    copy_->pause();
    if (sound_)
        sound_->pause();
}

// Only the chosen side is heard, from the same position as the pictures.
void VideoPair::playSound(double position, double at) {
    if (!sound_)
        return;
    double mediaTime = soundFromCopy_ ? clock_.copyTime(position) : clock_.originalTime(position);
    sound_->play(soundFromCopy_, microseconds(mediaTime), at);
}

}  // namespace veltrin
