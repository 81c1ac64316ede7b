#pragma once

#include <functional>

namespace veltrin::ssimulacra2 {

// Runs `judge`, which reads the images and prints the report, as a judge program's main does:
// returns 0 when it returns, and when it throws (a JudgeError, or no memory left) prints
// "<program>: <sentence>" as one line on standard error and returns 1.
int runJudge(const char* program, const std::function<void()>& judge);

}  // namespace veltrin::ssimulacra2
