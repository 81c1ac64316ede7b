#pragma once

#include <stdexcept>

namespace veltrin::ssimulacra2 {

// A reason the judge cannot score a pair, printed as one line on standard error.
class JudgeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace veltrin::ssimulacra2
