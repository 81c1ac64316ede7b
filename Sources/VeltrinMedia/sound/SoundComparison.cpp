#include "VeltrinMedia/sound/SoundComparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <vector>

#include "VeltrinCore/sound/SoundSpectrum.h"
#include "VeltrinCore/sound/SoundWindows.h"
#include "VeltrinCore/video/tables/MovieEdits.h"
#include "VeltrinMedia/sound/HeardSound.h"
#include "VeltrinMedia/video/MovieBox.h"
#include "VeltrinMedia/video/MovieInput.h"

namespace veltrin::SoundComparison {

namespace {

constexpr int rate = HeardSound::rate;
constexpr std::int64_t aacFrame = 1024;
// How far around each stretch of the copy its match is looked for: a dozen frames of sound.
constexpr std::int64_t radius = rate / 4;
constexpr SoundWindows::Settings windowing{rate / 2, rate * 3 / 100};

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

std::string bandName(SoundListening::Difference::Band band) {
    using Band = SoundListening::Difference::Band;
    switch (band) {
        case Band::whole:
            return "";
        case Band::low:
            return " under 1 kHz";
        case Band::middle:
            return " from 1 to 4 kHz";
        case Band::high:
            return " above 4 kHz";
    }
    return "";
}

// What a listener hears amiss, after the sound's name: " is silent for 0.40 s at 5.55 s" …
std::string heard(const SoundListening::Difference& difference) {
    using Kind = SoundListening::Difference::Kind;
    const auto at = " at " + fixed("%.2f s", static_cast<double>(difference.at) / rate);
    const auto lasting = fixed("%.2f s", static_cast<double>(difference.length) / rate);
    switch (difference.kind) {
        case Kind::silent:
            return " is silent for " + lasting + at;
        case Kind::unlike:
            return " plays other sound than the source's for " + lasting + at;
        case Kind::added:
            return " plays where the source's is silent for " + lasting + at;
        case Kind::quieter:
        case Kind::louder:
            return " is " + fixed("%.0f dB ", difference.decibels) +
                   (difference.kind == Kind::quieter ? "quieter" : "louder") +
                   bandName(difference.band) + " for " + lasting + at;
    }
    return "";
}

constexpr const char* channelNames[] = {"left", "right"};

// Whether two findings tell the same of the two channels.
bool alike(const Finding& one, const Finding& other) {
    if (one.difference && other.difference)
        return one.difference->kind == other.difference->kind;
    return !one.difference && !other.difference && one.alignment.verdict == other.alignment.verdict;
}

// Where the kept waveform of the copy's stretch, `played`, matches the source's around it,
// `heard`, best. It holds nothing over 2.5 kHz, so every fourth sample of it loses nothing: it is
// aligned at a quarter of the rate, where its transforms cost a quarter as much, and the lag given
// back at the full rate.
SoundAlignment aligned(const std::vector<float>& heard, std::span<const float> played,
                       std::int64_t tolerance) {
    constexpr std::size_t slower = 4;
    const auto count = played.size() / slower;
    std::vector<float> copy(count), source(count + 2 * radius / slower);
    for (std::size_t i = 0; i < copy.size(); ++i)
        copy[i] = played[i * slower];
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = heard[i * slower];
    auto alignment = SoundAlignment::measure(source, copy, tolerance / slower);
    alignment.lag *= slower;
    return alignment;
}

// Judges one channel of a stretch that starts at `from` on the copy's timeline against the same
// channel of the source's, each given from `radius` before the stretch to `radius` after it:
// true, with `finding` telling what, when the copy's sound is out of step there or heard amiss.
// Where a codec keeps the waveform, cross-correlation tells where the copy plays the source's
// sound, or that it plays none of it; elsewhere the two are heard as they are placed.
bool judge(Finding& finding, SoundListening& listening, const std::vector<float>& heard,
           const std::vector<float>& played, std::int64_t from, std::int64_t tolerance) {
    // Each filtered with the sound around it, so that neither rings where the other does not.
    const auto [heardKept, playedKept] = SoundSpectrum::waveformBand(heard, played, rate);
    const auto length = played.size() - 2 * radius;
    // The stretch of the copy, or of the source's sound that plays with it when it is `lag`
    // late, and `beside` samples more on each side.
    const auto around = [&](const std::vector<float>& samples, std::int64_t lag,
                            std::size_t beside) {
        return std::span(samples).subspan(static_cast<std::size_t>(radius - lag) - beside,
                                          length + 2 * beside);
    };
    const bool witnessed =
        SoundListening::keepsWaveform({around(heard, 0, 0), around(heardKept, 0, 0)});
    const auto alignment =
        witnessed ? aligned(heardKept, around(playedKept, 0, 0), tolerance) : SoundAlignment{};
    using Verdict = SoundAlignment::Verdict;
    const bool outOfStep =
        alignment.verdict == Verdict::shifted || alignment.verdict == Verdict::unlike;
    const auto lag = alignment.verdict == Verdict::inStep ? alignment.lag : 0;
    const auto beside = SoundListening::reach(rate);
    auto difference = listening.hear({around(heard, lag, beside), around(heardKept, lag, beside)},
                                     {around(played, 0, 0), around(playedKept, 0, 0)}, from);
    // Sound played elsewhere is told by where it plays best, unless the copy is silent here.
    if (alignment.verdict == Verdict::shifted && difference &&
        difference->kind != SoundListening::Difference::Kind::silent)
        difference.reset();
    if (outOfStep && !difference)
        difference = listening.finish();
    if (!outOfStep && !difference)
        return false;
    finding.inStep = false;
    finding.alignment = alignment;
    finding.difference = difference;
    finding.at = static_cast<double>(difference ? difference->at : from) / rate;
    return true;
}

// Judges both channels of a stretch: true, with `finding` telling what, when either is out of
// step or heard amiss; the channel is named when the other was not found so too.
bool judgeBoth(Finding& finding, std::array<SoundListening, HeardSound::channels>& listening,
               const std::array<std::vector<float>, HeardSound::channels>& heard,
               const std::array<std::vector<float>, HeardSound::channels>& played,
               std::int64_t from, std::int64_t tolerance) {
    std::array<Finding, HeardSound::channels> found;
    std::array<bool, HeardSound::channels> amiss{};
    for (int channel = 0; channel < HeardSound::channels; ++channel)
        amiss[channel] = judge(found[channel], listening[channel], heard[channel], played[channel],
                               from, tolerance);
    for (int channel = 0; channel < HeardSound::channels; ++channel) {
        if (!amiss[channel])
            continue;
        const auto stretches = finding.stretches;
        finding = found[channel];
        finding.stretches = stretches;
        finding.channel = alike(found[channel], found[1 - channel]) && amiss[1 - channel]
                              ? ""
                              : channelNames[channel];
        return true;
    }
    return false;
}

}  // namespace

std::string Finding::description() const {
    const std::string subject =
        channel.empty() ? "the copy's sound" : "the " + channel + " channel of the copy's sound";
    const auto where = " at " + fixed("%.2f s", at);
    if (difference)
        return subject + heard(*difference);
    const double late = static_cast<double>(alignment.lag) / rate;
    const auto match = " (best match " + fixed("%.3f s ", std::abs(late)) +
                       (late >= 0 ? "late" : "early") + ", likeness " +
                       fixed("%.2f", alignment.likeness) + ")";
    switch (alignment.verdict) {
        case SoundAlignment::Verdict::inStep:
            return "in step over " + std::to_string(stretches) + " stretches";
        case SoundAlignment::Verdict::missing:
            return subject + " is missing" + where;
        case SoundAlignment::Verdict::added:
            return subject + " plays where the source's is silent" + where;
        case SoundAlignment::Verdict::shifted:
            return subject + " is out of step" + where + match;
        case SoundAlignment::Verdict::unlike:
            return subject + " is unlike the source's" + where + match;
    }
    return {};
}

Finding compare(const std::filesystem::path& copy, const std::filesystem::path& source,
                int sourceStream, double videoStart, double gain) {
    const auto copied = soundOf(copy);
    HeardSound ofCopy(copy, copied.stream, 0, 1);
    HeardSound ofSource(source, sourceStream, videoStart, gain);
    SoundWindows windows(windowing);
    for (double join : editStarts(source, ofSource))
        windows.addJoin(std::llround((join - videoStart) * rate));
    Finding finding;
    std::array<SoundListening, HeardSound::channels> listening{SoundListening(rate),
                                                               SoundListening(rate)};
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
        const auto played = ofCopy.take(window.from - radius, window.to + radius);
        ++finding.stretches;
        if (judgeBoth(finding, listening, heard, played, window.from, tolerance))
            return finding;
        ofSource.release(window.to - radius);
        ofCopy.release(window.to - radius);
    }
    std::array<std::optional<SoundListening::Difference>, HeardSound::channels> dropouts{
        listening[0].finish(), listening[1].finish()};
    for (int channel = 0; channel < HeardSound::channels; ++channel) {
        if ((finding.difference = dropouts[channel])) {
            finding.inStep = false;
            finding.channel = dropouts[1 - channel] ? "" : channelNames[channel];
            finding.at = static_cast<double>(finding.difference->at) / rate;
            return finding;
        }
    }
    return finding;
}

}  // namespace veltrin::SoundComparison
