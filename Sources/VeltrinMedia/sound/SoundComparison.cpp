#include "VeltrinMedia/sound/SoundComparison.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "VeltrinCore/sound/SoundWindows.h"
#include "VeltrinCore/video/MovieEdits.h"
#include "VeltrinMedia/sound/HeardSound.h"
#include "VeltrinMedia/video/MovieBox.h"
#include "VeltrinMedia/video/MovieInput.h"

namespace veltrin::SoundComparison {

namespace {

constexpr int rate = HeardSound::rate;
constexpr std::int64_t aacFrame = 1024;
// How far around each stretch of the copy its match is looked for: a dozen frames of sound.
constexpr std::int64_t radius = rate / 4;
constexpr SoundWindows::Settings windowing{rate, rate / 2, rate * 3 / 100};

struct CopySound {
    int stream = -1;
    double frameSeconds = 0;
};

CopySound soundOf(const std::filesystem::path& copy) {
    const MovieInput input(copy, MovieInput::Reading::headers);
    const int stream = av_find_best_stream(input.context(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        throw std::runtime_error("the copy has no sound");
    const auto* sound = input.stream(stream)->codecpar;
    if (sound->sample_rate <= 0)
        throw std::runtime_error("the copy's sound has no rate");
    const auto frame = sound->frame_size > 0 ? sound->frame_size : aacFrame;
    return {stream, static_cast<double>(frame) / sound->sample_rate};
}

std::string fixed(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The starts of the edits of the source's sound track, on the source's timeline: far more than
// any editor makes may be read, and a hostile list costs no more than that.
std::vector<double> editStarts(const std::filesystem::path& source, const HeardSound& sound) {
    constexpr std::size_t most = 100'000;
    return MovieEdits::editStarts(MovieBox::read(source), sound.trackID(), most);
}

// Lets the windows know of the joins each sound has shown so far.
void addJoins(SoundWindows& windows, HeardSound& sound) {
    for (auto join : sound.takeJoins())
        windows.addJoin(join);
}

}  // namespace

std::string Finding::description() const {
    const auto where = " at " + fixed("%.2f s", at);
    const double late = static_cast<double>(alignment.lag) / rate;
    const auto match = " (best match " + fixed("%.3f s ", std::abs(late)) +
                       (late >= 0 ? "late" : "early") + ", likeness " +
                       fixed("%.2f", alignment.likeness) + ")";
    switch (alignment.verdict) {
        case SoundAlignment::Verdict::inStep:
            return "in step over " + std::to_string(stretches) + " stretches";
        case SoundAlignment::Verdict::missing:
            return "the copy's sound is missing" + where;
        case SoundAlignment::Verdict::added:
            return "the copy plays sound where the source's is silent" + where;
        case SoundAlignment::Verdict::shifted:
            return "the copy's sound is out of step" + where + match;
        case SoundAlignment::Verdict::unlike:
            return "the copy's sound is unlike the source's" + where + match;
    }
    return {};
}

Finding compare(const std::filesystem::path& copy, const std::filesystem::path& source,
                int sourceStream, double videoStart) {
    const auto copied = soundOf(copy);
    HeardSound ofCopy(copy, copied.stream, 0);
    HeardSound ofSource(source, sourceStream, videoStart);
    SoundWindows windows(windowing);
    for (double join : editStarts(source, ofSource))
        windows.addJoin(std::llround((join - videoStart) * rate));
    Finding finding;
    const auto tolerance = std::llround(copied.frameSeconds * rate);
    for (;;) {
        const auto from = windows.start();
        const auto ahead = from + windowing.longest + radius;
        ofSource.reach(ahead);
        ofCopy.reach(ahead);
        if (ofSource.ended() && ofCopy.ended() &&
            from >= std::max(ofSource.placed(), ofCopy.placed()))
            break;
        addJoins(windows, ofSource);
        addJoins(windows, ofCopy);
        const auto window = windows.next();
        const auto heard = ofSource.take(window.from - radius, window.to + radius);
        const auto played = ofCopy.take(window.from, window.to);
        finding.alignment = SoundAlignment::measure(heard, played, tolerance);
        ++finding.stretches;
        if (finding.alignment.verdict != SoundAlignment::Verdict::inStep) {
            finding.inStep = false;
            finding.at = static_cast<double>(window.from) / rate;
            return finding;
        }
        ofSource.release(window.to - radius);
        ofCopy.release(window.to);
    }
    return finding;
}

}  // namespace veltrin::SoundComparison
