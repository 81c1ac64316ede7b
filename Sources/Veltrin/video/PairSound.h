#pragma once

#include <QAudioDevice>
#include <QAudioFormat>

#include <filesystem>
#include <memory>

#include "VeltrinCore/base/Clock.h"

class QAudioSink;

namespace veltrin {

class SoundFeed;

// The one sound output of a video pair: the chosen side's sound through a `QAudioSink`,
// started from the media time its picture starts at, on the same clock instant, and heard then
// although the sink plays what it takes only after what it holds (see `SoundFeed`). The file is
// read on the disk's lane, never on the main thread the sink pulls on: the sink starts once the
// first sound is read, and a share that stops answering then is heard as silence. Sound is
// never the pair's time keeper: without an output device, or for a file whose sound is missing,
// cannot be decoded or is not read yet, it stays silent and reports nothing, and the pictures
// keep their time from the monotonic clock. Main thread only.
class PairSound {
  public:
    // `device` null: silent. `clock` must outlive the sound.
    PairSound(std::filesystem::path original, std::filesystem::path copy,
              const QAudioDevice& device, const Clock& clock);
    ~PairSound();

    // Plays one side's sound from `mediaTime` of its file once `clock` reaches `at`; whatever
    // was playing stops.
    void play(bool fromCopy, double mediaTime, double at);
    void pause();
    // A sink is taking sound now.
    bool isSounding() const;

  private:
    void startSink();
    double heard() const;

    std::filesystem::path original_;
    std::filesystem::path copy_;
    QAudioDevice device_;
    const Clock& clock_;
    QAudioFormat format_;
    std::unique_ptr<SoundFeed> feed_;
    std::unique_ptr<QAudioSink> sink_;
};

}  // namespace veltrin
