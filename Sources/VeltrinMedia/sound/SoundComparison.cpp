#include "VeltrinMedia/sound/SoundComparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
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
// The kept waveform is aligned at a quarter of the rate: it holds nothing over 2.5 kHz.
constexpr std::int64_t slower = 4;
// The most one channel may play later than the other: a listener hears sound move toward the
// earlier channel once it leads by about a millisecond. Faithful copies: 0 ms over two stretches
// in a row (a join's smear sways one channel's match by up to 14 ms for a stretch); music with its
// right channel 15 ms late: 14.8 ms.
constexpr double mostApart = 0.001;
// Sound the two channels share (their waveforms alike, correlation 0.5 or more) is placed between
// them by their phase under 1.5 kHz: one channel of a tone inverted, or late by part of its period,
// moves it though the lags lie under a millisecond apart. How much less alike the copy's two
// channels may play there than the source's do: faithful copies 0.05 at most; a 440 Hz tone with
// one channel 15 ms late, 1.8.
constexpr double sharedAlike = 0.5;
constexpr double mostLikenessLost = 0.5;
// Channels whose likeness is turned over to this much of the source's sound as with one inverted.
constexpr double invertedAlike = 0.9;
// Where no stretch's kept waveform has told a channel's polarity, each channel is heard with its
// own when both follow their source's this clearly, with likeness of either sign.
constexpr double clearlyFollows = 0.5;
// Over the whole sound so far, each channel's waveform tells where it plays: a tone that changes
// matches itself at its one place only, a steady one at every period. How much less alike than
// its best one of the two channels may play at every lag, there being no lag that serves both:
// faithful copies 0.05 at most (a 40 Hz tone 20 ms late, at its end); a tone rising 20 Hz each
// second with one channel 15 ms late, 0.15 from its third stretch on; a tone stepping each second
// in shuffled pieces, 0.26 by its ninth.
constexpr double mostLagsApart = 0.1;
// Channels that each follow the other's source channel this well, as against their own, in step,
// play each other's sound: clicks whose channels lie 12.5 ms apart, swapped, are not each played
// 12.5 ms off.
constexpr double asWellCrossed = 0.9;
// Until then, a stretch's waveform under 2 kHz tells where a channel plays and its polarity down
// to -70 dBFS: sparse clicks, pink noise at -60 dBFS that a listener hears at a normal level.
constexpr double faintest = SoundListening::quietest / 10;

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

// Lets the windows know of the joins each sound has shown so far, its end among them: a codec
// smears a sound's end as it does a cut.
void addJoins(SoundWindows& windows, HeardSound& sound) {
    for (auto join : sound.takeJoins())
        windows.addJoin(join);
    if (sound.ended())
        windows.addJoin(sound.placed());
}

std::string frequency(double hertz) {
    return hertz < 1000 ? fixed("%.0f Hz", hertz) : fixed("%g kHz", hertz / 1000);
}

std::string bandName(const SoundListening::Difference& difference) {
    if (difference.highest == 0)
        return "";
    return " from " + frequency(difference.lowest) + " to " + frequency(difference.highest);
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
            return " is " + fixed("%.2f dB ", difference.decibels) +
                   (difference.kind == Kind::quieter ? "quieter" : "louder") +
                   bandName(difference) + " (limit " + fixed("%g dB", difference.most) + ") for " +
                   lasting + at;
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

// Where the kept waveform of the copy's stretch, `played`, matches the source's from `around`
// samples before it to as many after it, `heard`, best. It holds nothing over 2.5 kHz, so every
// fourth sample of it loses nothing: it is aligned at a quarter of the rate, where its transforms
// cost a quarter as much, and the lag given back at the full rate.
SoundAlignment aligned(std::span<const float> heard, std::span<const float> played,
                       std::int64_t around, std::int64_t tolerance) {
    const auto count = played.size() / slower;
    std::vector<float> copy(count), source(count + 2 * around / slower);
    for (std::size_t i = 0; i < copy.size(); ++i)
        copy[i] = played[i * slower];
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = heard[i * slower];
    auto alignment = SoundAlignment::measure(source, copy, tolerance / slower);
    alignment.lag *= slower;
    return alignment;
}

// Whether the copy's stretch, `played`, plays in step with the source's, `heard` (given from
// `radius` before it to `radius` after it), once the `count` samples from `gap` on in the stretch,
// where the copy fell silent, are left out of both: a dropout in sound that repeats itself (tone
// bursts, a beat) matches the source best a repeat away, as a copy played late does; only the late
// one plays out of step beside its silence.
bool inStepBeside(const std::vector<float>& heard, std::span<const float> played, std::int64_t gap,
                  std::int64_t count, std::int64_t tolerance) {
    const auto size = static_cast<std::int64_t>(played.size());
    const auto first = std::clamp<std::int64_t>(gap, 0, size);
    const auto last = std::clamp<std::int64_t>(gap + count, first, size);
    std::vector<float> source = heard, copy(played.begin(), played.end());
    std::fill(copy.begin() + first, copy.begin() + last, 0.0F);
    std::fill(source.begin() + radius + first, source.begin() + radius + last, 0.0F);
    return aligned(source, copy, radius, tolerance).verdict == SoundAlignment::Verdict::inStep;
}

// Where the copy plays a stretch of sound again or from elsewhere, too short to move a whole
// stretch's match: in pieces of 0.1 s, one every 0.05 s from half a piece before the stretch to
// its end (so that one holds a tenth of a second across two stretches), each matched on its own
// within 0.2 s. A piece is judged with the stretch it ends in, once the other rules have heard
// all it holds: half silent where a dropout starts as the stretch ends, it matches sound before
// a loud onset elsewhere better than the onset it lost.
constexpr std::int64_t pieceLength = rate / 10;
constexpr std::int64_t pieceStep = rate / 20;
constexpr std::int64_t pieceRadius = radius - pieceStep;
// Hz: the kept waveform holds the sound under this.
constexpr double keptReach = 2500;

// The mean frequency of `samples` in Hz, weighed by energy: from how far each sample lies from
// the one before it, as against how far from silence.
double meanFrequency(std::span<const float> samples) {
    double moves = 0, energy = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        moves += std::pow(double(samples[i]) - samples[i - 1], 2);
        energy += double(samples[i]) * samples[i];
    }
    const double step = energy > 0 ? std::sqrt(moves / energy) / 2 : 0;
    return std::asin(std::min(step, 1.0)) * rate / std::numbers::pi;
}

// The first piece of a stretch of the copy (of `parts`, each given from `radius` before the
// stretch to `radius` after it) that plays what the source plays further away than the tolerance,
// though the stretch as a whole plays in step: a stretch of sound played again, a local jump of
// its lag. How many samples into the stretch it starts, and where it plays best. Told by its kept
// waveform where that tells, else, where its sound plays mostly above the kept waveform's reach
// (a sweep's treble, not a deep tone weighed down there), by all it plays that is heard, whose
// match a codec that keeps no waveform there leaves unlike, never elsewhere. Pieces within a piece
// and the tolerance of a join (`joins`, from the stretch's start) are left out: a codec smears one
// piece's sound into the next there, and a codec's first frames play a sound's start otherwise.
std::optional<std::pair<std::int64_t, SoundAlignment>> playedElsewhere(
    const SoundSpectrum::Parts& parts, std::span<const std::int64_t> joins,
    std::int64_t tolerance) {
    const auto& [heard, played] = parts.heard;
    const auto& [heardKept, playedKept] = parts.kept;
    const auto length = static_cast<std::int64_t>(played.size()) - 2 * radius;
    const auto nearJoin = [&](std::int64_t at) {
        return std::any_of(joins.begin(), joins.end(), [&](std::int64_t join) {
            return join >= at - pieceLength - tolerance && join <= at + 2 * pieceLength + tolerance;
        });
    };
    const auto span = [](const std::vector<float>& samples, std::int64_t at, std::int64_t count) {
        return std::span(samples).subspan(static_cast<std::size_t>(at),
                                          static_cast<std::size_t>(count));
    };
    for (auto at = -pieceStep; at + pieceLength <= length; at += pieceStep) {
        if (nearJoin(at))
            continue;
        const auto first = radius + at - pieceRadius, around = 2 * pieceRadius + pieceLength;
        const auto ofSource = span(heard, radius + at, pieceLength);
        const bool kept =
            SoundListening::keepsWaveform({ofSource, span(heardKept, radius + at, pieceLength)});
        if (!kept && meanFrequency(ofSource) < keptReach)
            continue;
        const auto alignment =
            kept ? aligned(span(heardKept, first, around),
                           span(playedKept, radius + at, pieceLength), pieceRadius, tolerance)
                 : SoundAlignment::measure(span(heard, first, around),
                                           span(played, radius + at, pieceLength), tolerance);
        if (alignment.verdict == SoundAlignment::Verdict::shifted)
            return std::pair{at, alignment};
    }
    return std::nullopt;
}

// Whether `difference`, heard in step in a stretch from `from` that matches the source best
// elsewhere as a whole, is other sound the copy plays after playing the source's own from the
// stretch's start: the copy leaves the source there, and where the rest of the stretch matches
// tells no more than where the source plays something like it (a tone a semitone higher than the
// source's, played where the source's own steps up to it).
bool otherAfterInStep(const SoundListening::Difference& difference, std::int64_t from) {
    return difference.kind == SoundListening::Difference::Kind::unlike && difference.at > from;
}

// A stretch's waveform where a codec keeps it, of a channel of the source's sound and of the
// copy's, each as it plays on the copy's timeline.
struct Kept {
    std::vector<float> source;
    std::vector<float> copy;
};

// Where a channel of the copy plays its source's sound: how many samples late, and whether its
// polarity is inverted.
struct Placement {
    std::int64_t lag = 0;
    bool inverted = false;
    bool told = false;  // a stretch's waveform has told the channel's polarity
    // The alignment of the last stretch that told one place the channel plays at, away from any
    // join: sparse sound (impulses, bursts, a tone stepping each second) tells it in some
    // stretches only, and a channel's place holds till another stretch tells otherwise.
    std::optional<SoundAlignment> placed;
};

// How a channel of the copy's stretch follows its source's where a codec keeps the waveform and
// the ear follows its phase, at each lag within a frame of the copy's codec (every `slower`th,
// from `tolerance` early on, one of them 0): the sum of their products there, and the energies.
struct Following {
    std::vector<double> both;
    std::vector<double> ofSource;
    double ofCopy = 0;
    // Whether the source's waveform there tells: loud enough, and not masked by the rest.
    bool tells = false;
};

// `count` samples of `samples`, every `slower`th from `first` on.
std::vector<double> everySlower(const std::vector<float>& samples, std::size_t first,
                                std::size_t count) {
    std::vector<double> taken(count);
    for (std::size_t i = 0; i < count; ++i)
        taken[i] = samples[first + i * slower];
    return taken;
}

// For each lag index `at` of `found`, the sums over `copy` of its products with `source` from
// `lags - 1 - at` on and of the squares of those, `source` holding `lags - 1` more samples than
// `copy`: four running sums apiece, so that none waits on another.
void sumProducts(const std::vector<double>& source, const std::vector<double>& copy,
                 Following& found) {
    const auto lags = found.both.size();
    for (std::size_t at = 0; at < lags; ++at) {
        const double* heard = source.data() + (lags - 1 - at);
        std::array<double, 4> both{}, energy{};
        std::size_t i = 0;
        for (; i + 4 <= copy.size(); i += 4)
            for (std::size_t lane = 0; lane < 4; ++lane) {
                both[lane] += heard[i + lane] * copy[i + lane];
                energy[lane] += heard[i + lane] * heard[i + lane];
            }
        for (; i < copy.size(); ++i) {
            both[0] += heard[i] * copy[i];
            energy[0] += heard[i] * heard[i];
        }
        found.both[at] = (both[0] + both[1]) + (both[2] + both[3]);
        found.ofSource[at] = (energy[0] + energy[1]) + (energy[2] + energy[3]);
    }
}

// Of a channel of the source's stretch, `ofSource`, and one of the copy's, `ofCopy`: the same
// channel's, or the other's.
Following following(const SoundSpectrum::Parts& ofSource, const SoundSpectrum::Parts& ofCopy,
                    std::int64_t tolerance) {
    const auto& source = ofSource.kept.first;
    const auto& copy = ofCopy.kept.second;
    const auto length = copy.size() - 2 * radius;
    const auto steps = tolerance / slower;
    Following found{std::vector<double>(2 * steps + 1), std::vector<double>(2 * steps + 1), 0};
    const auto count = (length + slower - 1) / slower;
    const auto played = everySlower(copy, radius, count);
    for (const double sample : played)
        found.ofCopy += sample * sample;
    found.tells =
        SoundListening::keepsWaveform({std::span(ofSource.heard.first).subspan(radius, length),
                                       std::span(source).subspan(radius, length)},
                                      faintest);
    sumProducts(everySlower(source, radius - steps * slower, count + 2 * steps), played, found);
    return found;
}

// Adds `more`, of another stretch or channel, to `sum`, measured with the same tolerance.
void addTo(Following& sum, const Following& more) {
    for (std::size_t lag = 0; lag < sum.both.size(); ++lag) {
        sum.both[lag] += more.both[lag];
        sum.ofSource[lag] += more.ofSource[lag];
    }
    sum.ofCopy += more.ofCopy;
}

// How alike the copy plays to its source's at lag index `lag` of `following`, with its sign.
double likenessAt(const Following& following, std::size_t lag) {
    const double product = following.ofSource[lag] * following.ofCopy;
    return product > 0 ? following.both[lag] / std::sqrt(product) : 0;
}

// Where `following` tells the copy plays best (samples late), and how alike there, with its
// sign: a steady tone matches itself, inverted too, every half period, so the copy is taken as it
// plays where it matches there about as well as anywhere.
std::pair<std::int64_t, double> bestFollowing(const Following& following) {
    const auto at = [&](std::size_t lag) { return likenessAt(following, lag); };
    constexpr double aboutAsWell = 0.9;
    const std::size_t inStep = following.both.size() / 2;
    std::size_t best = inStep;
    for (std::size_t lag = 0; lag < following.both.size(); ++lag)
        if (std::abs(at(lag)) > std::abs(at(best)))
            best = lag;
    if (std::abs(at(inStep)) >= aboutAsWell * std::abs(at(best)))
        best = inStep;
    return {(static_cast<std::int64_t>(best) - static_cast<std::int64_t>(inStep)) * slower,
            at(best)};
}

// Whether `alignment` of a stretch of a channel, whose joins are `joins`, tells one place the
// channel plays at: in step, its waveform telling one lag, and away from the smear of a join.
bool placesAlone(const SoundAlignment& alignment, std::span<const std::int64_t> joins) {
    return joins.empty() && alignment.verdict == SoundAlignment::Verdict::inStep &&
           !alignment.nearby.empty() && SoundAlignment::tellsOnePlace(alignment);
}

// The joins of a stretch as a copy `lag` samples late plays them: the source's sound played late
// is cut, starts and ends `lag` later on the copy's timeline, and the copy's codec smears it
// there; each join is kept where it is too, the copy's own.
std::vector<std::int64_t> heardJoins(std::span<const std::int64_t> joins, std::int64_t lag) {
    std::vector<std::int64_t> heard(joins.begin(), joins.end());
    if (lag != 0)
        for (auto join : joins)
            heard.push_back(join + lag);
    return heard;
}

// Judges one channel of a stretch that starts at `from` on the copy's timeline and holds the
// joins `joins` against the same channel of the source's, each given from `radius` before the
// stretch to `radius` after it: true, with `finding` telling what, when the copy's sound is out of
// step there or heard amiss; `kept` the stretch's kept waveforms. Where a codec keeps the waveform,
// cross-correlation tells where the copy plays the source's sound, or that it plays none of it;
// elsewhere the two are heard as they are placed, as the last stretch whose waveform told was.
// Heard in step, it is out of step still where a piece of it plays what the source plays elsewhere
// (a tenth of a second played again). `alignment` is what the cross-correlation found (of that
// piece, where one is), `placement` where the copy was last found to play, `untold` where the
// copy's waveform under 2 kHz tells it plays until an alignment does.
bool judge(Finding& finding, SoundAlignment& alignment, Placement& placement, Kept& kept,
           SoundListening& listening, const std::vector<float>& heardWhole,
           const std::vector<float>& playedWhole, SoundSpectrum::Parts& parts, std::int64_t from,
           std::span<const std::int64_t> joins, std::int64_t tolerance, Placement untold) {
    const auto& heard = parts.heard.first;
    auto& played = parts.heard.second;
    const auto& heardKept = parts.kept.first;
    auto& playedKept = parts.kept.second;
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
    const auto ofSource = around(heardKept, 0, 0), ofCopy = around(playedKept, 0, 0);
    kept = {{ofSource.begin(), ofSource.end()}, {ofCopy.begin(), ofCopy.end()}};
    alignment = witnessed ? aligned(heardKept, around(playedKept, 0, 0), radius, tolerance)
                          : SoundAlignment{};
    using Verdict = SoundAlignment::Verdict;
    const bool outOfStep =
        alignment.verdict == Verdict::shifted || alignment.verdict == Verdict::unlike;
    // Where the waveform cannot tell, the copy plays as it did before, a join or not: a copy
    // plays its whole sound at one lag, and its polarity, the whole channel's, stays.
    if (alignment.verdict == Verdict::inStep && !alignment.nearby.empty())
        placement = {alignment.lag, alignment.inverted, true, placement.placed};
    if (placesAlone(alignment, joins))
        placement.placed = alignment;
    const auto told = placement.told ? placement : untold;
    const auto lag = alignment.verdict == Verdict::inStep ? told.lag : 0;
    // A copy whose polarity is inverted is heard as it would be put right; until a stretch has
    // told a channel's (sparse clicks are too faint over a whole stretch), as `untold` says.
    const bool inverted = told.inverted;
    if (alignment.verdict == Verdict::inStep && inverted) {
        for (auto* samples : {&played, &playedKept})
            std::transform(samples->begin(), samples->end(), samples->begin(), std::negate<>());
    }
    const auto beside = SoundListening::margin(rate);
    auto difference =
        listening.hear({around(heard, lag, beside), around(heardKept, lag, beside),
                        around(parts.masking.first, lag, beside), around(heardWhole, lag, beside)},
                       {around(played, 0, beside), around(playedKept, 0, beside),
                        around(parts.masking.second, 0, beside), around(playedWhole, 0, beside)},
                       from, heardJoins(joins, lag), placement.told);
    // Sound played elsewhere is told by where it plays best, from where the copy fell silent
    // when the shift explains that silence; unless the copy is silent for longer, plays in step
    // beside its silence (a dropout), or, silent nowhere, plays other sound after playing in step.
    auto since = from;
    std::optional<SoundListening::Difference> other;
    if (alignment.verdict == Verdict::shifted && difference) {
        const bool silent = difference->kind == SoundListening::Difference::Kind::silent;
        const bool dropout = silent && inStepBeside(heardKept, ofCopy, difference->at - from,
                                                    difference->length, tolerance);
        if (silent && !dropout && difference->length <= std::abs(alignment.lag))
            since = std::min(since, difference->at);
        if (!dropout && (!silent || difference->length <= std::abs(alignment.lag))) {
            if (otherAfterInStep(*difference, from))
                other = difference;
            difference.reset();
        }
    }
    if (outOfStep && !difference)
        difference = listening.finish();
    if (!difference)
        difference = other;
    if (!outOfStep && !difference) {
        std::vector<std::int64_t> within;
        for (auto join : joins)
            within.push_back(join - from);
        const auto elsewhere = playedElsewhere(parts, within, tolerance);
        if (!elsewhere)
            return false;
        alignment = elsewhere->second;
        since = from + elsewhere->first;
    }
    finding.inStep = false;
    finding.alignment = alignment;
    finding.difference = difference;
    finding.at = static_cast<double>(difference ? difference->at : since) / rate;
    return true;
}

// How far apart the two channels played in the stretch before (seconds), and when they were out
// of step with each other there or since before it, from where, which played later and whether
// inverted against the other.
struct Apart {
    double seconds = 0;
    double lost = 0;  // how much less alike the copy's channels played than the source's
    struct Out {
        std::int64_t since = 0;
        int later = 0;
        Finding::Apart apart;
        bool atJoin = false;  // told by a stretch that holds a join
    };
    std::optional<Out> out;
    // Each channel's following over every stretch so far whose source's waveform told: of its
    // source's, and of the other channel's, as a copy with its channels swapped plays it.
    std::array<Following, HeardSound::channels> whole;
    std::array<Following, HeardSound::channels> crossed;
};

// Adds the stretch's `more` to `sum`, where its source's waveform tells.
void addTold(Following& sum, const Following& more) {
    if (!more.tells)
        return;
    if (!sum.tells)
        sum = more;
    else
        addTo(sum, more);
}

// How each channel of the copy's stretch follows its source's (`parts`), added, with how it
// follows the other channel's, to `apart`'s followings over the whole sound so far.
std::array<Following, HeardSound::channels> followAll(
    Apart& apart, const std::array<SoundSpectrum::Parts, HeardSound::channels>& parts,
    std::int64_t tolerance) {
    std::array<Following, HeardSound::channels> each;
    for (int channel = 0; channel < HeardSound::channels; ++channel) {
        each[channel] = following(parts[channel], parts[channel], tolerance);
        addTold(apart.whole[channel], each[channel]);
        addTold(apart.crossed[channel], following(parts[1 - channel], parts[channel], tolerance));
    }
    return each;
}

// Where each channel plays best over the whole sound so far (samples late), how alike there
// (either polarity), and how clearly apart: the least, over every lag, of how much less alike
// than its best one of the two plays there. 0 when either has not told.
struct WholeLags {
    std::array<std::int64_t, HeardSound::channels> lags{};
    std::array<double, HeardSound::channels> best{};
    double clearness = 0;
};
WholeLags wholeLags(const std::array<Following, HeardSound::channels>& whole) {
    WholeLags found;
    if (!whole[0].tells || !whole[1].tells)
        return found;
    const auto count = whole[0].both.size();
    auto& best = found.best;
    for (int channel = 0; channel < HeardSound::channels; ++channel)
        for (std::size_t lag = 0; lag < count; ++lag) {
            const double alike = std::abs(likenessAt(whole[channel], lag));
            if (alike > best[channel]) {
                best[channel] = alike;
                found.lags[channel] =
                    (static_cast<std::int64_t>(lag) - static_cast<std::int64_t>(count / 2)) *
                    slower;
            }
        }
    found.clearness = 1;
    for (std::size_t lag = 0; lag < count; ++lag) {
        double worse = 0;
        for (int channel = 0; channel < HeardSound::channels; ++channel)
            worse = std::max(worse, best[channel] - std::abs(likenessAt(whole[channel], lag)));
        found.clearness = std::min(found.clearness, worse);
    }
    return found;
}

double likeness(std::span<const float> one, std::span<const float> other) {
    double both = 0, ofOne = 0, ofOther = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        both += double(one[i]) * other[i];
        ofOne += double(one[i]) * one[i];
        ofOther += double(other[i]) * other[i];
    }
    return ofOne > 0 && ofOther > 0 ? both / std::sqrt(ofOne * ofOther) : 0;
}

// How alike the two channels play where a codec keeps the waveform, the source's and the
// copy's; none where a channel of either is too faint there to tell, or at a join, where a codec
// smears one piece's sound into the next.
std::optional<std::pair<double, double>> channelLikeness(
    const std::array<Kept, HeardSound::channels>& kept, std::span<const std::int64_t> joins) {
    if (!joins.empty())
        return std::nullopt;
    for (const auto& channel : kept)
        for (const auto* samples : {&channel.source, &channel.copy})
            if (SoundAlignment::level(*samples) < SoundListening::quietest)
                return std::nullopt;
    return std::pair{likeness(kept[0].source, kept[1].source),
                     likeness(kept[0].copy, kept[1].copy)};
}

// The channel that moved against the other: the one found inverted against its source's, else
// the one found further from it.
int moved(const std::array<SoundAlignment, HeardSound::channels>& alignments) {
    if (alignments[0].inverted != alignments[1].inverted)
        return alignments[1].inverted ? 1 : 0;
    return std::abs(alignments[1].lag) > std::abs(alignments[0].lag) ? 1 : 0;
}

// How far apart, in samples, the lags lie at which the two channels play, and which plays later:
// as this stretch's alignments tell, and, where this stretch tells either channel's place anew,
// as each channel's last told place does, whichever lie further apart. None when only opposite
// polarities serve them.
struct Lags {
    std::optional<std::int64_t> apart;
    int later = 0;
};
Lags lagsApart(const std::array<SoundAlignment, HeardSound::channels>& alignments,
               const std::array<Placement, HeardSound::channels>& placements, bool anew) {
    const auto later = [](const SoundAlignment& left, const SoundAlignment& right) {
        return right.lag > left.lag ? 1 : 0;
    };
    const Lags here{SoundAlignment::apart(alignments[0], alignments[1]),
                    later(alignments[0], alignments[1])};
    if (!anew || !placements[0].placed || !placements[1].placed || !here.apart)
        return here;
    const auto& one = *placements[0].placed;
    const auto& other = *placements[1].placed;
    const Lags placed{SoundAlignment::apart(one, other), later(one, other)};
    return !placed.apart || *placed.apart > *here.apart ? placed : here;
}

// Whether the two channels, each in step with its own, play in step with each other over this
// stretch and the one before it (a join's smear may sway one channel's match for a stretch):
// their lags, and, for steady sound, how alike they play. Each channel plays where it was last
// told to: a stretch that tells neither channel's place anew (silence between bursts, a steady
// tone, a sparse channel's impulse-free stretch) leaves them as they were told, unless a join told
// it. True, with `finding` telling which plays late or inverted against the other from where they
// first did, when they do not.
bool channelsApart(Finding& finding,
                   const std::array<SoundAlignment, HeardSound::channels>& alignments,
                   const std::array<Placement, HeardSound::channels>& placements,
                   const std::array<Kept, HeardSound::channels>& kept,
                   const SoundWindows::Window& window, Apart& before) {
    const auto from = window.from;
    const bool anew =
        placesAlone(alignments[0], window.joins) || placesAlone(alignments[1], window.joins);
    const auto lags = lagsApart(alignments, placements, anew);
    const auto& apart = lags.apart;
    const double seconds = static_cast<double>(apart.value_or(0) * slower) / rate;
    const auto alike = channelLikeness(kept, window.joins);
    const double lost = alike && alike->first >= sharedAlike ? alike->first - alike->second : 0;
    finding.figures.channelsApartSeconds =
        std::max(finding.figures.channelsApartSeconds, std::min(seconds, before.seconds));
    finding.figures.channelLikenessLost =
        std::max(finding.figures.channelLikenessLost, std::min(lost, before.lost));
    const bool phased = lost > mostLikenessLost;
    const bool out = !apart || seconds > mostApart || phased;
    const auto earlier = before.out;
    if (!out && !anew && earlier && !earlier->atJoin)
        return false;
    // Played with their likeness turned over, the channels sound as with one inverted; so do
    // channels each matching its own at one place, one with its polarity inverted (a tone matches
    // itself inverted half a period away too, which the lags alone take for one played late).
    const bool opposed = !alignments[0].nearby.empty() && !alignments[1].nearby.empty() &&
                         alignments[0].inverted != alignments[1].inverted &&
                         std::abs(alignments[0].lag - alignments[1].lag) <= slower;
    const bool turned = (phased && -alike->second >= invertedAlike * alike->first) || opposed;
    const int later = turned || (phased && seconds <= mostApart) ? moved(alignments) : lags.later;
    before.seconds = apart ? seconds : 1.0;
    before.lost = lost;
    before.out.reset();
    if (out)
        before.out = earlier.value_or(
            Apart::Out{from, later, {seconds, !apart || turned}, !window.joins.empty()});
    if (!out || !earlier)
        return false;
    // Channels heard turned over here are told so, whatever the stretch before told of them.
    const auto told = turned ? Apart::Out{earlier->since, later, {seconds, true}} : *earlier;
    finding.inStep = false;
    finding.at = static_cast<double>(told.since) / rate;
    finding.alignment = alignments[told.later];
    finding.channel = channelNames[told.later];
    finding.channelsApart = told.apart;
    return true;
}

// Tells in `finding` that the channels play apart over the whole sound so far (`before`), from
// the stretch `window` on: each where it follows its own source's best, one later than the other,
// no lag serving both; or that they play each other's sound, when each follows the other's as
// well, in step. False when they play together.
bool apartOverAll(Finding& finding,
                  const std::array<SoundAlignment, HeardSound::channels>& alignments,
                  const Apart& before, const SoundWindows::Window& window) {
    const auto straight = wholeLags(before.whole);
    const auto samples = std::abs(straight.lags[0] - straight.lags[1]);
    const double seconds = static_cast<double>(samples) / rate;
    const bool follow = straight.best[0] >= clearlyFollows && straight.best[1] >= clearlyFollows;
    const double clearness = follow && seconds > mostApart ? straight.clearness : 0;
    finding.figures.channelLagsApart = std::max(finding.figures.channelLagsApart, clearness);
    if (clearness <= mostLagsApart)
        return false;
    const auto crossed = wholeLags(before.crossed);
    const bool swapped = crossed.clearness <= mostLagsApart &&
                         crossed.best[0] >= asWellCrossed * straight.best[0] &&
                         crossed.best[1] >= asWellCrossed * straight.best[1];
    const int later = straight.lags[1] > straight.lags[0] ? 1 : 0;
    finding.inStep = false;
    finding.at = static_cast<double>(window.from) / rate;
    finding.alignment = alignments[later];
    finding.channel = swapped ? "" : channelNames[later];
    finding.channelsApart = Finding::Apart{seconds, false, swapped};
    return true;
}

// Where each channel of the copy plays its source's sound, and whether with its polarity
// inverted, as their waveforms under 2 kHz tell (`parts`) where they match best within a frame of
// the copy's codec (`tolerance`), as a whole sound played that late does, until a stretch's
// alignment tells: each where it follows its own clearly, else in step; and its polarity by its
// own where both follow theirs clearly one way or the other, else as the two together do, since a
// faint or unlike channel cannot tell.
std::array<Placement, HeardSound::channels> untoldPlacements(
    const std::array<Following, HeardSound::channels>& each) {
    Following together = each[0];
    addTo(together, each[1]);
    const bool inverted = bestFollowing(together).second < 0;
    const std::array<std::pair<std::int64_t, double>, HeardSound::channels> best{
        bestFollowing(each[0]), bestFollowing(each[1])};
    const auto clearly = [&](int channel) {
        return each[channel].tells && std::abs(best[channel].second) >= clearlyFollows;
    };
    std::array<Placement, HeardSound::channels> placed;
    for (int channel = 0; channel < HeardSound::channels; ++channel)
        placed[channel] = {clearly(channel) ? best[channel].first : 0,
                           clearly(0) && clearly(1) ? best[channel].second < 0 : inverted,
                           clearly(channel), std::nullopt};
    return placed;
}

// Tells in `finding` that the channels play apart from the stretch `window` on, where their
// waveforms alone told where each plays (`untold`): one later than the other, or with its
// polarity inverted against it. False when they play together.
bool untoldApart(Finding& finding,
                 const std::array<SoundAlignment, HeardSound::channels>& alignments,
                 const std::array<Placement, HeardSound::channels>& untold,
                 const SoundWindows::Window& window) {
    const bool told = untold[0].told && untold[1].told;
    const double seconds = static_cast<double>(std::abs(untold[0].lag - untold[1].lag)) / rate;
    const bool late = told && seconds > mostApart;
    if (!late && untold[0].inverted == untold[1].inverted)
        return false;
    const int apart = late ? (untold[1].lag > untold[0].lag ? 1 : 0) : (untold[1].inverted ? 1 : 0);
    finding.inStep = false;
    finding.at = static_cast<double>(window.from) / rate;
    finding.alignment = alignments[apart];
    finding.channel = channelNames[apart];
    finding.channelsApart = Finding::Apart{late ? seconds : 0, !late};
    return true;
}

// The figures of both channels' listening so far.
void gather(SoundListening::Figures& figures,
            const std::array<SoundListening, HeardSound::channels>& listening) {
    for (const auto& heardBy : listening) {
        const auto& of = heardBy.figures();
        figures.levelDecibels = std::max(figures.levelDecibels, of.levelDecibels);
        figures.bandDecibels = std::max(figures.bandDecibels, of.bandDecibels);
        figures.wholeLevelDecibels = std::max(figures.wholeLevelDecibels, of.wholeLevelDecibels);
        figures.wholeBandDecibels = std::max(figures.wholeBandDecibels, of.wholeBandDecibels);
        figures.steadyBandDecibels = std::max(figures.steadyBandDecibels, of.steadyBandDecibels);
        figures.dropoutSeconds = std::max(figures.dropoutSeconds, of.dropoutSeconds);
        figures.otherDecibels = std::max(figures.otherDecibels, of.otherDecibels);
        figures.likeness = std::min(figures.likeness, of.likeness);
    }
}

// What both channels' listening finds once every stretch is heard, by `last` (a dropout still
// going on, or the whole sound's levels): true, with `finding` telling it, when either finds
// something; the channel is named when the other does not find it too.
bool heardAtEnd(Finding& finding, std::array<SoundListening, HeardSound::channels>& listening,
                std::optional<SoundListening::Difference> (SoundListening::*last)()) {
    const std::array<std::optional<SoundListening::Difference>, HeardSound::channels> found{
        (listening[0].*last)(), (listening[1].*last)()};
    gather(finding.figures.heard, listening);
    for (int channel = 0; channel < HeardSound::channels; ++channel) {
        if ((finding.difference = found[channel])) {
            finding.inStep = false;
            finding.channel = found[1 - channel] ? "" : channelNames[channel];
            finding.at = static_cast<double>(finding.difference->at) / rate;
            return true;
        }
    }
    return false;
}

// `window` with the end of either sound that lies within the judgement's margin after it: a codec
// smears a sound's end into the stretch before it too.
SoundWindows::Window withEnds(SoundWindows::Window window, const HeardSound& source,
                              const HeardSound& copy) {
    for (const auto* sound : {&source, &copy}) {
        const auto end = sound->placed();
        if (sound->ended() && end > window.to &&
            end <= window.to + static_cast<std::int64_t>(SoundListening::margin(rate)))
            window.joins.push_back(end);
    }
    return window;
}

// Judges both channels of a stretch: true, with `finding` telling what, when either is out of
// step or heard amiss, or the two out of step with each other; the channel is named when the
// other was not found so too.
bool judgeBoth(Finding& finding, std::array<SoundListening, HeardSound::channels>& listening,
               std::array<Placement, HeardSound::channels>& placements, Apart& apart,
               const std::array<std::vector<float>, HeardSound::channels>& heard,
               const std::array<std::vector<float>, HeardSound::channels>& played,
               const SoundWindows::Window& window, std::int64_t tolerance) {
    std::array<Finding, HeardSound::channels> found;
    std::array<SoundAlignment, HeardSound::channels> alignments;
    std::array<Kept, HeardSound::channels> kept;
    std::array<bool, HeardSound::channels> amiss{};
    // Each filtered with the sound around it, so that neither rings where the other does not.
    std::array<SoundSpectrum::Parts, HeardSound::channels> parts{
        SoundSpectrum::split(heard[0], played[0], rate),
        SoundSpectrum::split(heard[1], played[1], rate)};
    // Both channels inverted alike is the same sound; one against the other is not.
    const auto untold = untoldPlacements(followAll(apart, parts, tolerance));
    for (int channel = 0; channel < HeardSound::channels; ++channel) {
        amiss[channel] =
            judge(found[channel], alignments[channel], placements[channel], kept[channel],
                  listening[channel], heard[channel], played[channel], parts[channel], window.from,
                  window.joins, tolerance, untold[channel]);
        const auto lag = placements[channel].told ? alignments[channel].lag : untold[channel].lag;
        finding.figures.lagSeconds =
            std::max(finding.figures.lagSeconds, static_cast<double>(std::abs(lag)) / rate);
    }
    gather(finding.figures.heard, listening);
    for (int channel = 0; channel < HeardSound::channels; ++channel) {
        if (!amiss[channel])
            continue;
        const auto stretches = finding.stretches;
        const auto figuresSoFar = finding.figures;
        finding = found[channel];
        finding.stretches = stretches;
        finding.figures = figuresSoFar;
        finding.channel = alike(found[channel], found[1 - channel]) && amiss[1 - channel]
                              ? ""
                              : channelNames[channel];
        return true;
    }
    if (apartOverAll(finding, alignments, apart, window))
        return true;
    // At a join (a sound's end among them) a codec smears one piece's waveform into the next:
    // there the waveform tells neither channel's place.
    if (window.joins.empty() && !placements[0].told && !placements[1].told &&
        untoldApart(finding, alignments, untold, window))
        return true;
    return channelsApart(finding, alignments, placements, kept, window, apart);
}

}  // namespace

std::string Figures::text() const {
    return "level_db=" + fixed("%.2f", heard.levelDecibels) +
           ";band_level_db=" + fixed("%.2f", heard.bandDecibels) +
           ";whole_level_db=" + fixed("%.2f", heard.wholeLevelDecibels) +
           ";whole_band_db=" + fixed("%.2f", heard.wholeBandDecibels) +
           ";steady_band_db=" + fixed("%.2f", heard.steadyBandDecibels) +
           ";dropout_ms=" + fixed("%.0f", heard.dropoutSeconds * 1000) +
           ";other_db=" + fixed("%.2f", heard.otherDecibels) +
           ";unlikeness=" + fixed("%.3f", 1 - heard.likeness) +
           ";lag_ms=" + fixed("%.2f", lagSeconds * 1000) +
           ";channel_skew_ms=" + fixed("%.2f", channelsApartSeconds * 1000) +
           ";channel_likeness_lost=" + fixed("%.2f", channelLikenessLost) +
           ";channel_lags_apart=" + fixed("%.2f", channelLagsApart);
}

Figures Figures::limits(double frameSeconds) {
    return {SoundListening::limits(), frameSeconds, mostApart, mostLikenessLost, mostLagsApart};
}

std::string Finding::description() const {
    const std::string subject =
        channel.empty() ? "the copy's sound" : "the " + channel + " channel of the copy's sound";
    const auto where = " at " + fixed("%.2f s", at);
    if (difference)
        return subject + heard(*difference);
    if (channelsApart) {
        const std::string other = channel == channelNames[0] ? channelNames[1] : channelNames[0];
        if (channelsApart->inverted)
            return subject + " plays with its polarity inverted against the " + other + where;
        if (channelsApart->swapped)
            return subject + " plays its left and right channels swapped" + where;
        // Channels a part of a period apart, their lags alike, sound apart all the same.
        if (channelsApart->seconds <= 0)
            return subject + " plays out of step with the " + other + where;
        return subject + " plays " + fixed("%.1f ms", channelsApart->seconds * 1000) +
               " late against the " + other + where;
    }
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
    const auto tolerance = std::llround(copied.frameSeconds * rate);
    std::array<SoundListening, HeardSound::channels> listening{SoundListening(rate, tolerance),
                                                               SoundListening(rate, tolerance)};
    std::array<Placement, HeardSound::channels> placements;
    Apart apart;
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
        const auto window = withEnds(windows.next(), ofSource, ofCopy);
        const auto heard = ofSource.take(window.from - radius, window.to + radius);
        const auto played = ofCopy.take(window.from - radius, window.to + radius);
        ++finding.stretches;
        if (judgeBoth(finding, listening, placements, apart, heard, played, window, tolerance))
            return finding;
        ofSource.release(window.to - radius);
        ofCopy.release(window.to - radius);
    }
    if (!heardAtEnd(finding, listening, &SoundListening::finish))
        heardAtEnd(finding, listening, &SoundListening::heardWhole);
    return finding;
}

}  // namespace veltrin::SoundComparison
