#include "Veltrin/video/SoundFeed.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "VeltrinMedia/video/SoundDecoder.h"

namespace veltrin {

SoundFeed::SoundFeed(const std::filesystem::path& url, const SoundFormat& format, double mediaTime,
                     double leadSeconds)
    : decoder_(std::make_unique<SoundDecoder>(url, format)) {
    decoder_->seek(mediaTime);
    auto frames = static_cast<qint64>(std::max(0.0, leadSeconds) * format.rate);
    silence_ = frames * format.bytesPerFrame();
    open(QIODevice::ReadOnly);
}

SoundFeed::~SoundFeed() = default;

qint64 SoundFeed::bytesAvailable() const {
    auto left = static_cast<qint64>(pending_.size() - offset_);
    return silence_ + left + QIODevice::bytesAvailable() + (ended_ ? 0 : 4096);
}

qint64 SoundFeed::readData(char* data, qint64 most) {
    qint64 given = std::min(most, silence_);
    // Unsigned 8-bit samples rest at 128; the other formats at 0.
    char quiet = decoder_->format().sample == SoundFormat::Sample::uint8 ? char(0x80) : 0;
    std::memset(data, quiet, static_cast<std::size_t>(given));
    silence_ -= given;
    while (given < most && refill()) {
        auto part = std::min<qint64>(most - given, static_cast<qint64>(pending_.size() - offset_));
        std::memcpy(data + given, pending_.data() + offset_, static_cast<std::size_t>(part));
        offset_ += static_cast<std::size_t>(part);
        given += part;
    }
    return given;
}

// Makes sure samples are pending; false once the sound has ended or failed.
bool SoundFeed::refill() {
    if (offset_ < pending_.size())
        return true;
    if (ended_)
        return false;
    try {
        pending_ = decoder_->next();
    } catch (const std::exception&) {
        pending_.clear();
    }
    offset_ = 0;
    ended_ = pending_.empty();
    return !ended_;
}

}  // namespace veltrin
