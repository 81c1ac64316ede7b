#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

// What a listener hears of a stretch of sound, band by band and moment by moment, the way
// perceptual measures of coded sound look at it: the energy in 24 bands about a critical band
// wide each, from 40 Hz to 16 kHz, in frames of 24 ms every 10 ms; and the faintest energy in
// each band that is heard at all, beside the louder bands of the moment and the moments just
// before it. Lossy codecs keep these energies, not the waveform of noise-like sound (AAC and
// Opus put noise of the same energy in its place). Pure.
namespace veltrin::SoundSpectrum {

constexpr std::size_t bands = 24;
// The bands' edges in Hz: under 1 kHz, 1 to 4 kHz and above 4 kHz are bands 0-7, 8-16, 17-23.
constexpr std::array<double, bands + 1> edges{40,   100,  200,  300,  400,  510,   630,  770,  1000,
                                              1250, 1500, 1750, 2000, 2300, 2650,  3050, 3500, 4000,
                                              4700, 5500, 6500, 7700, 9500, 12000, 16000};

// The mean square each band contributes to a frame (full scale 1: a full-scale sine gives 0.5).
using Energies = std::array<double, bands>;

// Samples per frame and between frames at `rate` samples a second.
std::size_t frameLength(int rate);
std::size_t frameStep(int rate);

// The number of frames in `count` samples: one every step while a whole frame fits, and at
// least one (a shorter stretch is one frame, padded with silence).
std::size_t frameCount(std::size_t count, int rate);

// The energies of `first` and `second` (the same size), frame by frame from their start.
std::pair<std::vector<Energies>, std::vector<Energies>> energies(std::span<const float> first,
                                                                 std::span<const float> second,
                                                                 int rate);

// For each frame of `energies`, the least energy a listener hears in each band: `floor`, or
// less than the louder bands of that frame (and, fading, of the frames before it) mask.
std::vector<Energies> heardAbove(const std::vector<Energies>& energies, double floor);

// `first` and `second` with only their sound from 40 Hz to 2 kHz kept (fading out to 2.5 kHz),
// where AAC and Opus at the rates copies are made at keep the waveform itself, noise-like
// sound too.
std::pair<std::vector<float>, std::vector<float>> waveformBand(std::span<const float> first,
                                                               std::span<const float> second,
                                                               int rate);

}  // namespace veltrin::SoundSpectrum
