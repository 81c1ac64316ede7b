/*
 * Plays one file's sound at a time by pairing a `SoundFeed`, which supplies the bytes, with a
 * `QAudioSink` that pulls them. `play` makes the feed first; the sink follows in `startSink` once
 * the feed reports that sound is read. The sink's progress goes back to the feed through `heard`.
 * `pause` tears both down, and `play` and the destructor go through it.
 */
#include "Veltrin/video/PairSound.h"

#include <QAudioSink>

#include "Veltrin/video/SoundFeed.h"
#include "VeltrinMedia/sound/SoundDecoder.h"

namespace veltrin {

namespace {

// The device's own format where our decoder can write it, else 16-bit samples at its rate.
QAudioFormat outputFormat(const QAudioDevice& device) {
    QAudioFormat format = device.isNull() ? QAudioFormat() : device.preferredFormat();
    // Fills in what a null device or an incomplete format leaves unset; a null device ends up with
    // 48000 Hz, two channels and 16-bit samples.
    if (format.sampleRate() <= 0)
        format.setSampleRate(48000);
    if (format.channelCount() <= 0)
        format.setChannelCount(2);
    if (format.sampleFormat() == QAudioFormat::Unknown)
        format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// A sample format without a case of its own keeps the int16 set at the start.
SoundFormat soundFormat(const QAudioFormat& format) {
    SoundFormat sound{format.sampleRate(), format.channelCount(), SoundFormat::Sample::int16};
    switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            sound.sample = SoundFormat::Sample::uint8;
            break;
        case QAudioFormat::Int32:
            sound.sample = SoundFormat::Sample::int32;
            break;
        case QAudioFormat::Float:
            sound.sample = SoundFormat::Sample::float32;
            break;
        default:
            break;
    }
    return sound;
}

}  // namespace

PairSound::PairSound(std::filesystem::path original, std::filesystem::path copy,
                     const QAudioDevice& device, const Clock& clock)
    : original_(std::move(original)),
      copy_(std::move(copy)),
      device_(device),
      clock_(clock),
      format_(outputFormat(device)) {}

PairSound::~PairSound() {
    pause();
}

void PairSound::play(bool fromCopy, double mediaTime, double at) {
    pause();
    if (device_.isNull())
        return;
    feed_ = std::make_unique<SoundFeed>(fromCopy ? copy_ : original_, soundFormat(format_),
                                        mediaTime, at, clock_, [this] { return heard(); });
    // Without sound to play the picture plays on alone.
    QObject::connect(feed_.get(), &SoundFeed::soundRead, feed_.get(), [this] { startSink(); });
}

// `sink_` is set before `start`, because the feed may be read during that call and then asks
// `heard` for the sink's progress.
void PairSound::startSink() {
    sink_ = std::make_unique<QAudioSink>(device_, format_);
    sink_->start(feed_.get());
    if (sink_->error() != QAudio::NoError)
        pause();
}

void PairSound::pause() {
    // The sink goes before the feed it reads from.
    if (sink_)
        sink_->stop();
    sink_.reset();
    feed_.reset();
}

// What the sink reports as played since it started, as far as it knows; nothing before it
// exists.
double PairSound::heard() const {
    // Microseconds become seconds: 1500000 gives 1.5.
    return sink_ ? static_cast<double>(sink_->processedUSecs()) / 1e6 : 0;
}

bool PairSound::isSounding() const {
    return sink_ && sink_->state() == QAudio::ActiveState;
}

}  // namespace veltrin
