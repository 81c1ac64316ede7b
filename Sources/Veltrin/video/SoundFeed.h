#pragma once

#include <QIODevice>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/preview/SoundSchedule.h"

namespace veltrin {

class SoundDecoder;
struct SoundFormat;

// The sound a sink pulls for one side of a pair: the file's sound from a media time on, timed
// so that each sample is heard when the pictures' clock reaches it although the sink plays it
// later than it takes it (silence first, sound skipped when the sink fell behind), until the
// sound's end. Reading runs on the sink's thread (the main thread); a file whose sound cannot
// be read, or stops decoding, reads as having ended.
class SoundFeed : public QIODevice {
    Q_OBJECT

  public:
    // Seconds of what the sink has handed on to be heard since it started reading.
    using Heard = std::function<double()>;

    // Opens the file's first sound at `mediaTime`, to be heard from `start` of `clock` (which
    // must outlive the feed). Throws VeltrinError when the file has no sound that can be
    // decoded.
    SoundFeed(const std::filesystem::path& url, const SoundFormat& format, double mediaTime,
              double start, const Clock& clock, Heard heard);
    ~SoundFeed() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

  protected:
    qint64 readData(char* data, qint64 most) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    void realign();
    void skip(qint64 bytes);
    qint64 giveSound(char* data, qint64 most);
    bool refill();

    std::unique_ptr<SoundDecoder> decoder_;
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
