#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "Veltrin/video/PairPlayer.h"
#include "VeltrinCore/base/Clock.h"

namespace veltrin {

class VideoPlayer;

// A `PairPlayer` that plays a video file's picture with the media layer's decoding player,
// timed by `clock` (which must outlive it). The file is opened in the constructor, on the
// caller's thread; a file that cannot be opened shows up in `error`.
class FilePlayer final : public PairPlayer {
  public:
    FilePlayer(const std::filesystem::path& url, const Clock& clock);
    ~FilePlayer() override;

    void onChange(std::function<void()> changed) override;
    void seek(double mediaTime, std::function<void()> done) override;
    void play(double mediaTime, double at) override;
    void pause() override;
    bool isPlaying() const override;
    bool ended() const override;
    double currentTime() const override;
    std::optional<std::string> error() const override;
    PlayerPicture picture() const override;
    void setPictureSize(QSize size) override;

  private:
    void changed();

    std::mutex mutex_;
    std::function<void()> changed_;
    std::unique_ptr<VideoPlayer> player_;
};

}  // namespace veltrin
