#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Veltrin/video/PairPlayer.h"
#include "Veltrin/video/PairSound.h"
#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/preview/VideoPairClock.h"
#include "VeltrinCore/preview/VideoSyncWindow.h"
#include "VeltrinCore/preview/VideoTimeline.h"
#include "VeltrinCore/wording/PreviewWording.h"

namespace veltrin {

// Plays an original video and its share copy as one: one shared position (seconds from each
// file's first frame), one play and pause, exact frame steps, a scrub that follows a slider,
// and a common restart of both when the copy drifts from the original by more than half a
// frame. It reports when both players are ready and the first failure in one sentence.
//
// Calling order: create the pair; read both files' facts; set `clock` and `timeline`, then
// call `step(0)` to show the first frame (or `fail` with a sentence of your own when the facts
// cannot be read, unless `error` is already set); forward play, pause, steps and drags; call
// `stop()` when the comparison goes away. Destroying the pair stops the players, no longer
// heard, and joins their threads on a thread of its own, waiting for that at most letGoBound: a
// player held by a disk or share that stopped answering may hold that thread for as long as it
// does (ProcessEnd), and anything a player was given (its clock) must then outlive it.
//
// Threads: main thread only. The players decode on threads of their own; what they report
// reaches the pair as queued calls on the main thread, dropped once the pair is gone.
//
// Drawing: `picturesChanged` is emitted (at most once per pending event, coalesced) when
// either player has shown a new frame; then `originalPicture()` and `copyPicture()` give the
// frames to draw, upright RGBA images at the files' own sizes (null before the first frame).
// `changed` is emitted whenever a published value changes: `isPlaying`, `isReady`, `error`,
// `time` (20 times a second while playing), `timeline` and `soundFromCopy`.
class VideoPair : public QObject {
    Q_OBJECT

  public:
    // Whoever shows the pair has made sure the original is still the file the copy was made
    // from, so only playing it failed.
    static constexpr const char* originalFailedSentence = PreviewWording::videoOriginalUnplayable;
    static constexpr const char* copyFailedSentence =
        "The share copy could not be played. Close the preview and add the original again.";
    // The longest a pair going away waits for its players to stop: they stop within moments
    // unless a disk or share holds them.
    static constexpr std::chrono::milliseconds letGoBound{500};

    // Plays the two files, each opened on its player's own thread. The chosen side is heard
    // on the system's default sound output; without one the pair plays silently.
    VideoPair(const std::filesystem::path& original, const std::filesystem::path& copy,
              QObject* parent = nullptr);
    // Drives the given players and sound (none: silent); `clock` is the monotonic clock they
    // are timed by, and must outlive the pair.
    VideoPair(std::unique_ptr<PairPlayer> original, std::unique_ptr<PairPlayer> copy,
              const Clock& clock, std::unique_ptr<PairSound> sound = nullptr,
              QObject* parent = nullptr);
    ~VideoPair() override;

    // Starts both players together from the shared position: once both show their frames
    // there, 0.15 s from then; from the first frame when the position rests on the last one.
    // Nothing unless ready with a timeline.
    void play();
    // Pauses both and rests both on the frame at the position.
    void pause();
    // Pauses if playing and shows the frame `frames` away from the one at `time` (clamped);
    // `step(0)` shows the frame at `time`. Nothing unless ready with a timeline.
    void step(std::int64_t frames);
    // Follows a slider drag: pauses, publishes `time` = `position` and moves both players
    // there; works before the pair is ready. `endScrub` lands on the exact frame.
    void scrub(double position);
    void endScrub();
    // Reports `sentence` in `error` and stops everything for good.
    void fail(const QString& sentence);
    // Stops playback and any further ticks and end reactions; `error` and `isReady` stay.
    void stop();

    bool isPlaying() const { return isPlaying_; }
    bool isReady() const { return isReady_; }
    // The failure sentence; never cleared once set.
    const std::optional<QString>& error() const { return error_; }
    double time() const { return time_; }
    const VideoTimeline& timeline() const { return timeline_; }
    void setTimeline(const VideoTimeline& timeline);
    const VideoPairClock& clock() const { return clock_; }
    void setClock(const VideoPairClock& clock) { clock_ = clock; }
    // Which side is heard: the original unless the copy is chosen. A change while playing
    // switches the sound at once.
    bool soundFromCopy() const { return soundFromCopy_; }
    void setSoundFromCopy(bool fromCopy);

    PlayerPicture originalPicture() const { return original_->picture(); }
    PlayerPicture copyPicture() const { return copy_->picture(); }
    // The device pixels each picture is drawn on; the players may hand frames of that size.
    void setPictureSizes(QSize original, QSize copy) {
        original_->setPictureSize(original);
        copy_->setPictureSize(copy);
    }

    // Runs 20 times a second while playing: publishes the position, pauses at the end of the
    // timeline and restarts both when the copy has drifted, once both are playing; corrections
    // that follow each other without the pair found in step wait longer and longer. Public so
    // tests can drive it.
    void tick();

  signals:
    void changed();
    void picturesChanged();

  private:
    void connectPlayers();
    void playersChanged();
    void readiness();
    void start(double position, bool correction = false);
    void startTogether();
    void show(double position);
    void land(double position);
    void seekDone(std::uint64_t generation);
    double position() const;
    double now() const;
    void setPlaying(bool playing);
    void publishTime(double time);
    void pausePlayers();
    void playSound(double position, double at);

    const Clock& monotonic_;
    std::unique_ptr<PairPlayer> original_;
    std::unique_ptr<PairPlayer> copy_;
    std::unique_ptr<PairSound> sound_;
    bool isPlaying_ = false;
    bool isReady_ = false;
    std::optional<QString> error_;
    double time_ = 0;
    VideoTimeline timeline_;
    VideoPairClock clock_;
    bool soundFromCopy_ = false;
    bool scrubbing_ = false;
    bool seeking_ = false;
    bool starting_ = false;  // both start once the exact seeks on their way land
    bool correction_ = false;
    bool stopped_ = false;
    std::uint64_t seekGeneration_ = 0;
    int seeksLeft_ = 0;
    VideoSyncWindow syncWindow_;
    QTimer ticker_;
    std::atomic<bool> changePending_{false};
};

}  // namespace veltrin
