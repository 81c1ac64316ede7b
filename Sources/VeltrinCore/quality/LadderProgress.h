#pragma once

#include "VeltrinCore/quality/BalancedNext.h"

// How far a photo job is while its Balanced-next ladder runs, as the worker writes it to the
// progress file: the share of the job's seconds already spent, against those and the seconds
// still to come. The search's rungs still to come are counted at the most the bisection may still
// ask for, each as long as the rungs measured so far took on average, so a job is not told
// further on than it is. Pure.
namespace veltrin::LadderProgress {

// A job is never told done before it ends.
inline constexpr double mostBeforeDone = 0.99;

// spent ÷ (spent + to come), at most mostBeforeDone; 0 when nothing was spent, or when either
// is not a finite number or the seconds to come are below 0.
double share(double spentSeconds, double secondsToCome);
// The share of a job that may run on until `endSeconds` after its start and then needs
// `finishingSeconds` more (its copy checked and previewed), `spentSeconds` after its start.
double shareUntil(double spentSeconds, double endSeconds, double finishingSeconds);

// The seconds the search may still take after `searchSeconds` spent measuring rungs: its rungs
// still to come at the mean seconds of those it measured; 0 when none is to come or none was
// measured.
double searchSecondsToCome(double searchSeconds, BalancedNext::RungCount rungs);

}  // namespace veltrin::LadderProgress
