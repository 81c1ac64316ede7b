#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

// What a listener hears of a stretch of sound, band by band and moment by moment, the way
// perceptual measures of coded sound look at it: the energy in 24 bands about a critical band
// wide each, from 40 Hz to 15 kHz, in frames of 24 ms every 10 ms; and the faintest energy in
// each band that is heard at all, in quiet and beside the louder bands of the moment and the
// moments just before it. Lossy codecs keep these energies, not the waveform of noise-like sound
// (AAC and Opus put noise of the same energy in its place). Nothing over 15 kHz counts, a fixed
// limit under what AAC at the rates copies are made at keeps by design (FFmpeg's encoder
// low-passes 128 kbit/s stereo at 16 kHz, 96 kbit/s mono at 18 kHz; Opus at 20 kHz), so that a
// copy is never held to sound its codec leaves out on purpose; nor DC and the swell under 20 Hz,
// which `split` leaves out of what is heard. Pure.
namespace veltrin::SoundSpectrum {

constexpr std::size_t bands = 24;
// The bands' edges in Hz.
constexpr std::array<double, bands + 1> edges{40,   100,  200,  300,  400,  510,   630,  770,  1000,
                                              1250, 1500, 1750, 2000, 2300, 2650,  3050, 3500, 4000,
                                              4700, 5500, 6500, 7700, 9500, 12000, 15000};

// The mean square each band contributes to a frame (full scale 1: a full-scale sine gives 0.5).
using Energies = std::array<double, bands>;

// Samples per frame and between frames at `rate` samples a second.
std::size_t frameLength(int rate);
std::size_t frameStep(int rate);

// The number of frames in `count` samples: one every step while a whole frame fits, and at
// least one (a shorter stretch is one frame, padded with silence).
std::size_t frameCount(std::size_t count, int rate);

// The energies of `first` and `second` (the same size), frame by frame from their start, and
// the energy `second` plays of `first`'s own sound: per band, the magnitude of their summed
// cross-spectrum, which sound of the one that the other does not play (a codec's noise) leaves
// about the same.
struct Frames {
    std::vector<Energies> first;
    std::vector<Energies> second;
    std::vector<Energies> shared;
};
Frames energies(std::span<const float> first, std::span<const float> second, int rate);

// The energies `masking` (SoundSpectrum::split) masks other sound with, frame by frame from its
// start: the lowest band's from 20 Hz up and the highest band's up to 15.5 kHz, so that a loud
// tone just past either edge, heard or not, masks as the ear's own filters let it (and as codecs
// take it to when they shape their noise, spreading a 15 kHz tone into noise from 12 kHz up).
std::vector<Energies> maskers(std::span<const float> masking, int rate);
// The same of two sounds' masking parts at once, `first`'s and `second`'s (the same size), and
// what `second` plays of `first`'s own sound (as `energies` tells it).
Frames maskers(std::span<const float> first, std::span<const float> second, int rate);

// The least energy a listener hears in each band in quiet: the threshold of hearing at the band's
// most sensitive frequency, played at a normal listening level, a full-scale sine at 90 dB SPL
// (-93 dB from 1 to 5 kHz, -67 dB from 40 to 100 Hz).
const Energies& quietest();

// For each frame of `energies`, the least energy a listener hears in each band: the quietest
// heard there, or less than the louder bands of `maskers` (the same frames' masking sound, see
// `maskers`) mask in that frame (and, fading, in the frames before it), or 50 dB under the loudest
// band of `energies` that frame. That range is taken from what is heard alone, so that a tone
// only masking (20 Hz, 15.2 kHz) does not hide a change in quieter sound a listener hears.
std::vector<Energies> heardAbove(const std::vector<Energies>& energies,
                                 const std::vector<Energies>& maskers);

// What of `first` and of `second` is heard (from 20 Hz to the bands' top, fading out over
// 500 Hz: neither DC nor the swell under 20 Hz, nor what a codec leaves out), and what of
// them lies where AAC and Opus at the rates copies are made at keep the waveform itself,
// noise-like sound too: up to 2 kHz (fading out to 2.5 kHz), weighed as a listener hears it,
// under 100 Hz down by as much as the threshold of hearing lies over that of 100 Hz (a 20 Hz
// tone at a normal level, about at its threshold, by 60 dB), so that a waveform tells where a
// copy plays its source's sound only as far as a listener hears it; and what of them masks
// other sound: all they play from 20 Hz (fading in from 15 Hz) to the bands' top, fading out over
// 500 Hz, a tone of 20 Hz too, whose leftovers past the heard part's edge lie near the threshold
// there but whose own level masks the sound a codec adds just above it. Each the size of its sound.
struct Parts {
    std::pair<std::vector<float>, std::vector<float>> heard;
    std::pair<std::vector<float>, std::vector<float>> kept;
    std::pair<std::vector<float>, std::vector<float>> masking;
};
Parts split(std::span<const float> first, std::span<const float> second, int rate);

}  // namespace veltrin::SoundSpectrum
