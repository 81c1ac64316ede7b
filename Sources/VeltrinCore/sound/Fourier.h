#pragma once

#include <complex>
#include <vector>

// The discrete Fourier transform, for correlating stretches of sound. Pure.
namespace veltrin::Fourier {

// Transforms `values` in place; their count must be a power of two (1 included). The inverse
// transform divides by the count, so that it undoes the forward one.
void transform(std::vector<std::complex<double>>& values, bool inverse = false);

// The least power of two that is at least `count` (1 for 0).
std::size_t sizeFor(std::size_t count);

}  // namespace veltrin::Fourier
