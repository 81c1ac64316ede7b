#pragma once

#include <array>
#include <optional>
#include <vector>

// The bands into which a PDF job divides its progress, so the fraction it writes to the
// progress file moves forward step by step and never reaches 1 before the job is done. Pure;
// safe from any thread.
namespace veltrin::PDFProgress {

enum class Step { reading = 0, preserving = 1, ladder = 2, proof = 3, lossless = 4, finishing = 5 };

inline constexpr std::array<Step, 6> allSteps{Step::reading, Step::preserving, Step::ladder,
                                              Step::proof,   Step::lossless,   Step::finishing};
// Where the finishing band ends.
inline constexpr double end = 0.99;

// The step of a raw value 0 to 5, nothing for any other.
std::optional<Step> step(int rawValue);
// The start of the step's band plus `share` (limited to 0...1; a share that is not finite or
// not above 0 counts as 0) of its width. Without the image ladder its band and the proof's
// are empty.
double fraction(Step step, double share, bool ladder);
// The most probes a bisection over `rungs` makes: 1 below 2 rungs, else ⌈log2 rungs⌉ + 1.
int maxProbes(int rungs);
// The ladder step's share done: per image 1 when decided, else probes ÷ maxProbes(rungs) at
// most 0.9, averaged; 0 without images or for lists of different lengths.
double ladderShare(const std::vector<int>& probes, const std::vector<bool>& decided, int rungs);

}  // namespace veltrin::PDFProgress
