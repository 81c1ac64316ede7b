#pragma once

#include <QIODevice>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/preview/SoundSchedule.h"

namespace veltrin {

struct SoundFormat;

// The sound a sink pulls for one side of a pair: the file's sound from a media time on, timed
// so that each sample is heard when the pictures' clock reaches it although the sink plays it
// later than it takes it (silence first, sound skipped when the sink fell behind), until the
// sound's end.
//
// The sink pulls on its own thread (the main thread), which must never wait on the disk: the
// file is opened and decoded on the disk's lane (BackgroundWork), up to `readAhead` seconds
// ahead of what was pulled, and a pull takes only what is read by then. While nothing is
// (a share that stopped answering), the sink is handed silence, and the sound once it comes is
// the part due by then. A file whose sound cannot be read, or stops decoding, reads as having
// ended.
class SoundFeed : public QIODevice {
    Q_OBJECT

  public:
    // Seconds of what the sink has handed on to be heard since it started reading.
    using Heard = std::function<double()>;
    static constexpr double readAhead = 1.0;

    // Starts reading the file's first sound at `mediaTime`, to be heard from `start` of `clock`
    // (which must outlive the feed). Never waits on the file.
    SoundFeed(const std::filesystem::path& url, const SoundFormat& format, double mediaTime,
              double start, const Clock& clock, Heard heard);
    ~SoundFeed() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // Whether the sound has ended, or could not be read at all.
    bool ended() const { return ended_; }

  signals:
    // The first sound is read, as far ahead as the file allows: what is pulled from now on is
    // the file's sound. Never for a file whose sound cannot be read.
    void soundRead();

  protected:
    qint64 readData(char* data, qint64 most) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    struct Ahead;

    void realign();
    void skip(qint64 bytes);
    qint64 giveSound(char* data, qint64 most);
    bool refill();
    // Reads on when less than `readAhead` is read and no read is under way.
    void readOn();

    std::shared_ptr<Ahead> ahead_;
    std::uint8_t silentByte_;
    SoundSchedule schedule_;
    const Clock& clock_;
    Heard heard_;
    qint64 frameBytes_;
    qint64 silence_ = 0;  // bytes of silence still to give
    qint64 handed_ = 0;   // bytes given so far, silence included
    qint64 sound_ = 0;    // bytes of the sound given or skipped so far
    std::vector<std::uint8_t> pending_;
    std::size_t offset_ = 0;
    bool ended_ = false;
};

}  // namespace veltrin
