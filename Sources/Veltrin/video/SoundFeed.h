#pragma once

#include <QIODevice>

#include <filesystem>
#include <memory>
#include <vector>

namespace veltrin {

class SoundDecoder;
struct SoundFormat;

// The sound a sink pulls for one side of a pair: silence until the pictures start, then the
// file's sound from a media time on, until its end. Reading runs on the sink's thread (the main
// thread); a file whose sound cannot be read, or stops decoding, reads as having ended.
class SoundFeed : public QIODevice {
    Q_OBJECT

  public:
    // Opens the file's first sound at `mediaTime`, after `leadSeconds` of silence. Throws
    // VeltrinError when the file has no sound that can be decoded.
    SoundFeed(const std::filesystem::path& url, const SoundFormat& format, double mediaTime,
              double leadSeconds);
    ~SoundFeed() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

  protected:
    qint64 readData(char* data, qint64 most) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    bool refill();

    std::unique_ptr<SoundDecoder> decoder_;
    qint64 silence_ = 0;  // bytes of silence still to give
    std::vector<std::uint8_t> pending_;
    std::size_t offset_ = 0;
    bool ended_ = false;
};

}  // namespace veltrin
