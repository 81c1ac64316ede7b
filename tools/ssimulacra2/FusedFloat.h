#pragma once

#include <cmath>

// The published metric computes in single precision and fuses a multiplication with an addition
// exactly where its vector code does (on processors that can). Scores agree with it to the last
// printed digit only when every rounding happens in the same place, so:
// - every fused step here calls fused(), correctly rounded on any processor;
// - the library is built with -ffp-contract=off, so the compiler fuses nothing else;
// - loops that run per pixel are marked VELTRIN_FAST_KERNEL, which builds them twice, with the
//   fused and 8-wide vector instructions of processors since about 2013 (AVX2, FMA) and without,
//   and picks one at start-up. Both give the same bits; the second only runs slower.
#define VELTRIN_FAST_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))

namespace veltrin::ssimulacra2 {

// a × b + c with a single rounding.
inline float fused(float a, float b, float c) {
    return std::fmaf(a, b, c);
}

}  // namespace veltrin::ssimulacra2
