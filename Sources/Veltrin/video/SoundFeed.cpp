#include "Veltrin/video/SoundFeed.h"

#include <QPointer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "Veltrin/base/BackgroundWork.h"
#include "VeltrinMedia/sound/SoundDecoder.h"

namespace veltrin {

// What the disk's lane reads for a feed, which may go away while a read waits on the file.
struct SoundFeed::Ahead {
    Ahead(std::filesystem::path url, const SoundFormat& format, double mediaTime, qint64 most)
        : url(std::move(url)), format(format), mediaTime(mediaTime), most(most) {}

    // Decodes pieces until `most` bytes are read or the sound ends, and tells `feed` once the
    // first are; one read at a time.
    void read(const QPointer<QObject>& feed);

    const std::filesystem::path url;
    const SoundFormat format;
    const double mediaTime;
    const qint64 most;                      // bytes read ahead at most
    std::unique_ptr<SoundDecoder> decoder;  // the read under way's alone

    std::mutex mutex;  // guards what follows
    std::deque<std::vector<std::uint8_t>> pieces;
    qint64 bytes = 0;      // in `pieces`
    bool reading = false;  // a read is under way
    bool ended = false;    // no more sound: its end, or a failure
    bool gone = false;     // the feed went away
    bool told = false;     // the feed heard that sound is read (guarded too)
};

void SoundFeed::Ahead::read(const QPointer<QObject>& feed) {
    // Ends this read; the feed hears once that sound is read, with as much read ahead as can be.
    const auto stop = [&] {
        reading = false;
        if (bytes > 0 && !std::exchange(told, true))
            BackgroundWork::deliver(
                feed, [feed] { emit static_cast<SoundFeed*>(feed.data())->soundRead(); });
    };
    if (!decoder) {
        {
            std::lock_guard lock(mutex);
            if (gone)
                return stop();
        }
        try {
            decoder = std::make_unique<SoundDecoder>(url, format);
            decoder->seek(mediaTime);
        } catch (const std::exception&) {
            std::lock_guard lock(mutex);
            ended = true;
            return stop();
        }
    }
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (gone || bytes >= most)
                return stop();
        }
        std::vector<std::uint8_t> piece;
        try {
            piece = decoder->next();
        } catch (const std::exception&) {
            piece.clear();
        }
        std::lock_guard lock(mutex);
        if (piece.empty()) {
            ended = true;
            return stop();
        }
        bytes += static_cast<qint64>(piece.size());
        pieces.push_back(std::move(piece));
    }
}

SoundFeed::SoundFeed(const std::filesystem::path& url, const SoundFormat& format, double mediaTime,
                     double start, const Clock& clock, Heard heard)
    : ahead_(std::make_shared<Ahead>(
          url, format, mediaTime,
          static_cast<qint64>(readAhead * format.rate) * format.bytesPerFrame())),
      silentByte_(format.silentByte()),
      schedule_(start, format.rate),
      clock_(clock),
      heard_(std::move(heard)),
      frameBytes_(format.bytesPerFrame()) {
    // Unbuffered: every byte the sink takes is taken now, which the timing relies on.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    readOn();
}

// The file is closed on the disk's lane, by the read under way or after it, since closing may
// wait on a share too.
SoundFeed::~SoundFeed() {
    {
        std::lock_guard lock(ahead_->mutex);
        ahead_->gone = true;
    }
    BackgroundWork::disk().start([ahead = std::move(ahead_)]() mutable { ahead.reset(); });
}

qint64 SoundFeed::bytesAvailable() const {
    auto left = static_cast<qint64>(pending_.size() - offset_);
    return silence_ + left + QIODevice::bytesAvailable() + (ended_ ? 0 : 4096);
}

// Silence stands in for sound not read yet; once read, `realign` skips what is due by then.
qint64 SoundFeed::readData(char* data, qint64 most) {
    realign();
    most -= most % frameBytes_;
    qint64 given = std::min(most, silence_);
    silence_ -= given;
    std::memset(data, silentByte_, static_cast<std::size_t>(given));
    given += giveSound(data + given, most - given);
    if (!ended_ && given < most) {
        std::memset(data + given, silentByte_, static_cast<std::size_t>(most - given));
        given = most;
    }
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

// Makes sure samples are pending; false while none are read, and once the sound has ended or
// failed.
bool SoundFeed::refill() {
    if (offset_ < pending_.size())
        return true;
    pending_.clear();
    offset_ = 0;
    {
        std::lock_guard lock(ahead_->mutex);
        if (!ahead_->pieces.empty()) {
            pending_ = std::move(ahead_->pieces.front());
            ahead_->pieces.pop_front();
            ahead_->bytes -= static_cast<qint64>(pending_.size());
        } else {
            ended_ = ahead_->ended;
        }
    }
    readOn();
    return !pending_.empty();
}

void SoundFeed::readOn() {
    std::lock_guard lock(ahead_->mutex);
    if (ahead_->reading || ahead_->ended || ahead_->bytes >= ahead_->most)
        return;
    ahead_->reading = true;
    BackgroundWork::disk().start(
        [ahead = ahead_, feed = QPointer<QObject>(this)] { ahead->read(feed); });
}

}  // namespace veltrin
