#include "Veltrin/video/SoundFeed.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "VeltrinMedia/sound/SoundDecoder.h"

namespace veltrin {

SoundFeed::SoundFeed(const std::filesystem::path& url, const SoundFormat& format, double mediaTime,
                     double start, const Clock& clock, Heard heard)
    : decoder_(std::make_unique<SoundDecoder>(url, format)),
      schedule_(start, format.rate),
      clock_(clock),
      heard_(std::move(heard)),
      frameBytes_(format.bytesPerFrame()) {
    decoder_->seek(mediaTime);
    // Unbuffered: every byte the sink takes is taken now, which the timing relies on.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

SoundFeed::~SoundFeed() = default;

qint64 SoundFeed::bytesAvailable() const {
    auto left = static_cast<qint64>(pending_.size() - offset_);
    return silence_ + left + QIODevice::bytesAvailable() + (ended_ ? 0 : 4096);
}

qint64 SoundFeed::readData(char* data, qint64 most) {
    realign();
    most -= most % frameBytes_;
    qint64 given = std::min(most, silence_);
    std::memset(data, decoder_->format().silentByte(), static_cast<std::size_t>(given));
    silence_ -= given;
    given += giveSound(data + given, most - given);
    handed_ += given;
    return given;
}

// Where the next sound frame would be heard late or early, silence goes first or sound is
// dropped; a smaller gap, including silence still owed, is left as it is.
void SoundFeed::realign() {
    auto frames = schedule_.correction(clock_.secondsSince(Clock::TimePoint{}),
                                       handed_ / frameBytes_, sound_ / frameBytes_, heard_());
    if (frames > 0)
        silence_ = frames * frameBytes_;
    if (frames < 0) {
        silence_ = 0;
        skip(-frames * frameBytes_);
    }
}

void SoundFeed::skip(qint64 bytes) {
    while (bytes > 0 && refill()) {
        auto part = std::min<qint64>(bytes, static_cast<qint64>(pending_.size() - offset_));
        offset_ += static_cast<std::size_t>(part);
        sound_ += part;
        bytes -= part;
    }
}

qint64 SoundFeed::giveSound(char* data, qint64 most) {
    qint64 given = 0;
    while (given < most && refill()) {
        auto part = std::min<qint64>(most - given, static_cast<qint64>(pending_.size() - offset_));
        std::memcpy(data + given, pending_.data() + offset_, static_cast<std::size_t>(part));
        offset_ += static_cast<std::size_t>(part);
        given += part;
    }
    sound_ += given;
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
